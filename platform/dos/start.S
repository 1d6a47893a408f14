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
        movw    $__stack_top, %sp       /* SS is CS already */
        movzwl  %sp, %esp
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
