/* IssueInterrupt(number in AL): INT number with every register from
   RegisterBlock (Flags, AX, BX, CX, DX, SI, DI, BP, DS, ES), and what the
   interrupt returns stored back into it. Of the flags only the arithmetic
   ones are loaded: the interrupt, trace and direction flags stay ours.
   The interrupt number is written into the INT instruction itself; the
   jump after the write flushes the prefetch queue of older processors.
   Kept code (platform/process.h): ROWKEEP /U calls it there. */
#include "platform/pc.h"

        .code16
        .section .text.kept, "ax", @progbits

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
        pushw   RegisterBlock+RegisterDS
        movw    RegisterBlock+RegisterAX, %ax
        movw    RegisterBlock+RegisterBX, %bx
        movw    RegisterBlock+RegisterCX, %cx
        movw    RegisterBlock+RegisterDX, %dx
        movw    RegisterBlock+RegisterSI, %si
        movw    RegisterBlock+RegisterDI, %di
        movw    RegisterBlock+RegisterBP, %bp
        movw    RegisterBlock+RegisterES, %es
        popw    %ds
        popfw
        .byte   0xCD                    /* INT imm8 */
InterruptNumber:
        .byte   0x2F
        pushfw
        popw    %cs:RegisterBlock
        movw    %ax, %cs:RegisterBlock+RegisterAX
        movw    %bx, %cs:RegisterBlock+RegisterBX
        movw    %cx, %cs:RegisterBlock+RegisterCX
        movw    %dx, %cs:RegisterBlock+RegisterDX
        movw    %si, %cs:RegisterBlock+RegisterSI
        movw    %di, %cs:RegisterBlock+RegisterDI
        movw    %bp, %cs:RegisterBlock+RegisterBP
        movw    %ds, %cs:RegisterBlock+RegisterDS
        movw    %es, %cs:RegisterBlock+RegisterES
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
