/* The process's own routines that ROWKEEP /U still runs once the program's
   memory is given back (platform/process.h): kept code, linked right above
   the kernel. */
        .code16

        .section .text.kept, "ax", @progbits

/* The critical-error handler (INT 24h) that the start-up sets
   (platform/dos/start.S): the call fails, no prompt. Kept: it stays in
   force while the program runs in what RunInKeptMemory kept. */
        .globl CriticalErrorHandler
CriticalErrorHandler:
        movb    $3, %al
        iret

/* RunInKeptMemory(function in AX): the program's block cut down to the
   kept part (ES is our PSP), the stack moved below it into the kernel's
   bytes, then on into the function, which never returns. */
        .globl RunInKeptMemory
RunInKeptMemory:
        xchgw   %ax, %dx
        movw    $__kernel_end, %sp
        movw    $__kept_paragraphs, %bx
        movb    $0x4A, %ah
        int     $0x21
        jmpw    *%dx

/* WriteStandardOutput(text in AX), one character at a time (AH=02h), a CR
   before each LF. */
        .globl WriteStandardOutput
WriteStandardOutput:
        pushw   %si
        xchgw   %ax, %si
1:      lodsb
        cmpb    $10, %al               /* LF */
        jne     2f
        movb    $13, %dl
        call    3f
        movb    $10, %al               /* DOS gives back the last one in AL */
2:      movb    %al, %dl
        testb   %al, %al
        jz      4f
        call    3f
        jmp     1b
3:      movb    $0x02, %ah
        int     $0x21
        ret
4:      popw    %si
        retl

        .section .note.GNU-stack, "", @progbits
