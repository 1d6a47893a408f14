/* Start-up of a tiny-model .COM: CS = DS = ES = SS, the image at 0x100.
   The entry jumps over the resident kernel, which sits first in the image so
   that everything after it can later be given back or swapped out. */
        .code16

        .section .text.entry, "ax", @progbits
        .globl _start
_start:
        jmp     StartProgram

        .section .text.start, "ax", @progbits
StartProgram:
        cld
        movzwl  %sp, %esp               /* 32-bit addressing needs a clean high word */
        xorl    %ebp, %ebp

        movw    $__bss_start, %di       /* the image does not carry .bss */
        movw    $__bss_end, %cx
        subw    %di, %cx
        xorb    %al, %al
        rep stosb

        movw    $0x2524, %ax            /* critical errors fail the call, no prompt */
        movw    $CriticalErrorHandler, %dx
        int     $0x21

        movw    $__init_array_start, %si
1:      cmpw    $__init_array_end, %si
        jae     2f
        calll   *(%si)
        addw    $4, %si
        jmp     1b

2:      calll   ProgramMain
        movw    $0x4C00, %ax
        int     $0x21

CriticalErrorHandler:
        movb    $3, %al
        iret

        .section .note.GNU-stack, "", @progbits
