/* Start-up of a tiny-model .COM: CS = DS = ES = SS, the image at 0x100.
   The entry jumps over the resident kernel, which sits first in the image
   so that everything after it can be given back or swapped out.

   What the compiled code relies on, here and at every entry from the
   kernel: CS = DS = ES = SS, the high word of ESP clear (32-bit addressing),
   DF clear, and a stack inside the image: a resident program keeps only
   its image, so DOS's stack at the top of the segment would be given back. */
        .code16

        .section .text.entry, "ax", @progbits
        .globl _start
_start:
        jmp     StartProgram

        .section .text.start, "ax", @progbits
StartProgram:
        cld
        call    CheckProcessor          /* returns only on an 80386 or later */
        movw    $__stack_top, %sp       /* SS is CS already */
        movzwl  %sp, %esp
        xorl    %ebp, %ebp

        movw    $__bss_start, %di       /* the image does not carry .bss */
        movw    $__bss_end, %cx
        subw    %di, %cx
        xorb    %al, %al
        rep stosb
        call    CleanRegisters          /* the one door's block (calls.h) */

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

/* Everything from here to the end of the section runs before anything
   else, on any processor: 8086 instructions only, short jumps, no
   operand- or address-size prefix (tests/e2e/cpu_check_test.py looks).
   FLAGS bits 12-15 cannot be cleared on an 8086 or 80186 and cannot be
   set on an 80286 in real mode; an 80386 keeps at least NT (bit 14), in
   V86 mode too. The flags are given back as they were. */
CheckProcessor:
        pushf
        popw    %bx
        movw    %bx, %ax
        andw    $0x0FFF, %ax
        pushw   %ax
        popf
        pushf
        popw    %ax
        andw    $0xF000, %ax
        cmpw    $0xF000, %ax
        je      1f
        movw    %bx, %ax
        orw     $0xF000, %ax
        pushw   %ax
        popf
        pushf
        popw    %ax
        pushw   %bx
        popf
        testw   $0xF000, %ax
        jz      1f
        ret
1:      movw    $ProcessorTooOld, %si   /* ends in 0; to standard output */
2:      lodsb
        testb   %al, %al
        jz      3f
        movb    %al, %dl
        movb    $0x02, %ah
        int     $0x21
        jmp     2b
3:      movw    $0x4C01, %ax
        int     $0x21
CheckProcessorEnd:

        .section .note.GNU-stack, "", @progbits
