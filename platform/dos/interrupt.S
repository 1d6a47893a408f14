/* The one way from platform/dos into the machine's services (calls.h).
   CallInterrupt(number in AL) issues INT number, CallDos INT 21h, and
   CallFar(entry in EAX) calls a driver's far entry point (XMS), each with
   every register loaded from In (Flags, AX, BX, CX, DX, SI, DI, BP, DS,
   ES) and what the service returns stored into Out; In is then made clean
   for the next call (CleanRegisters: AX to BP 0, DS and ES our segment,
   also at the start and at every wake-up, where the program runs in a
   segment of its own and In holds what the image was stored with).
   IssueInterrupt(number in AL) is the same with RegisterBlock both ways,
   left as the service returned it. Of the flags only the arithmetic ones
   are loaded: the interrupt, trace and direction flags stay ours. The
   interrupt number is written into the INT instruction itself, which is
   reached by a call (the call flushes the prefetch queue of older
   processors).
   Kept code (platform/process.h): ROWKEEP /U calls it there. */
#include "platform/pc.h"

        .code16
        .section .text.kept, "ax", @progbits

        .set ArithmeticFlags, 0x08D5    /* OF, SF, ZF, AF, PF, CF */

        .globl IssueInterrupt, CallInterrupt, CallDos, CallFar, CleanRegisters
IssueInterrupt:
        movw    $RegisterBlock, %cx
        movw    %cx, %dx
        jmp     2f
CallDos:
        movb    $0x21, %al
CallInterrupt:
        movw    $In, %cx
        movw    $Out, %dx
2:      movb    %al, InterruptNumber
        movw    $Interrupt, %ax
        jmp     1f
CallFar:
        movl    %eax, FarEntry
        movw    $In, %cx
        movw    $Out, %dx
        movw    $Far, %ax
1:      pushl   %ebx
        pushl   %esi
        pushl   %edi
        pushl   %ebp
        pushw   %ds
        pushw   %es
        movw    %ax, Service
        movw    %dx, Results
        movw    %cx, %bx
        movw    RegisterFlags(%bx), %ax
        andw    $ArithmeticFlags, %ax
        pushfw
        popw    %cx
        andw    $~ArithmeticFlags, %cx
        orw     %cx, %ax
        pushw   %ax                     /* the flags, loaded last */
        pushw   RegisterDS(%bx)
        movw    RegisterAX(%bx), %ax
        movw    RegisterCX(%bx), %cx
        movw    RegisterDX(%bx), %dx
        movw    RegisterSI(%bx), %si
        movw    RegisterDI(%bx), %di
        movw    RegisterBP(%bx), %bp
        movw    RegisterES(%bx), %es
        movw    RegisterBX(%bx), %bx
        popw    %ds
        popfw
        call    *%cs:Service
        pushfw
        pushw   %bx
        movw    %cs:Results, %bx
        popw    %cs:RegisterBX(%bx)
        popw    %cs:RegisterFlags(%bx)
        movw    %ax, %cs:RegisterAX(%bx)
        movw    %cx, %cs:RegisterCX(%bx)
        movw    %dx, %cs:RegisterDX(%bx)
        movw    %si, %cs:RegisterSI(%bx)
        movw    %di, %cs:RegisterDI(%bx)
        movw    %bp, %cs:RegisterBP(%bx)
        movw    %ds, %cs:RegisterDS(%bx)
        movw    %es, %cs:RegisterES(%bx)
        popw    %es
        popw    %ds
        call    CleanRegisters
        movzwl  %sp, %esp
        popl    %ebp
        popl    %edi
        popl    %esi
        popl    %ebx
        retl

/* CleanRegisters. In for the next call: AX to BP 0, DS and ES the
   program's segment (DS = ES = CS, as the compiled code keeps them).
   Modifies: AX, CX, DI; DF cleared. */
CleanRegisters:
        cld
        movw    $In, %di
        xorw    %ax, %ax
        movw    $RegisterDS / 2, %cx
        rep stosw
        movw    %cs, %ax
        stosw
        stosw
        ret

Interrupt:
        .byte   0xCD                    /* INT imm8 */
InterruptNumber:
        .byte   0x2F
        ret
Far:
        lcall   *%cs:FarEntry
        ret

/* Cleaned at every wake-up and written at each call, so they lie with
   RegisterBlock below the part of the image a sleep writes back. */
        .section .data.kept, "aw", @progbits
        .globl In, Out
In:             .fill RegisterBlockWords, 2, 0
Out:            .fill RegisterBlockWords, 2, 0
Service:        .word 0                 /* Interrupt or Far */
Results:        .word 0                 /* Out, or RegisterBlock */
FarEntry:       .long 0

        .section .note.GNU-stack, "", @progbits
