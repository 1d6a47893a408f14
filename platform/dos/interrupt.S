/* IssueInterrupt(number in AL): INT number with every register from
   RegisterBlock (Flags, AX, BX, CX, DX, SI, DI, BP, DS, ES), and what the
   interrupt returns stored back into it. Of the flags only the arithmetic
   ones are loaded: the interrupt, trace and direction flags stay ours.
   The interrupt number is written into the INT instruction itself; the
   jump after the write flushes the prefetch queue of older processors. */
        .code16
        .section .text.IssueInterrupt, "ax", @progbits

        .set ArithmeticFlags, 0x08D5    /* OF, SF, ZF, AF, PF, CF */

        .globl IssueInterrupt
IssueInterrupt:
        pushl   %ebx
        pushl   %esi
        pushl   %edi
        pushl   %ebp
        pushw   %ds
        pushw   %es
        movb    %al, InterruptNumber
        jmp     1f
1:      movw    RegisterBlock, %ax
        andw    $ArithmeticFlags, %ax
        pushfw
        popw    %cx
        andw    $~ArithmeticFlags, %cx
        orw     %cx, %ax
        pushw   %ax                     /* the flags, loaded last */
        pushw   RegisterBlock+16        /* DS */
        movw    RegisterBlock+2, %ax
        movw    RegisterBlock+4, %bx
        movw    RegisterBlock+6, %cx
        movw    RegisterBlock+8, %dx
        movw    RegisterBlock+10, %si
        movw    RegisterBlock+12, %di
        movw    RegisterBlock+14, %bp
        movw    RegisterBlock+18, %es
        popw    %ds
        popfw
        .byte   0xCD                    /* INT imm8 */
InterruptNumber:
        .byte   0x2F
        pushfw
        popw    %cs:RegisterBlock
        movw    %ax, %cs:RegisterBlock+2
        movw    %bx, %cs:RegisterBlock+4
        movw    %cx, %cs:RegisterBlock+6
        movw    %dx, %cs:RegisterBlock+8
        movw    %si, %cs:RegisterBlock+10
        movw    %di, %cs:RegisterBlock+12
        movw    %bp, %cs:RegisterBlock+14
        movw    %ds, %cs:RegisterBlock+16
        movw    %es, %cs:RegisterBlock+18
        popw    %es
        popw    %ds
        cld
        movzwl  %sp, %esp
        popl    %ebp
        popl    %edi
        popl    %esi
        popl    %ebx
        retl

        .section .note.GNU-stack, "", @progbits
