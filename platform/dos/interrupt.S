/* The one way from platform/dos into the machine's services (calls.h).
   CallInterrupt(number in AL) issues INT number, CallDos INT 21h, and
   CallFar(entry in EAX) calls a driver's far entry point (XMS), each with
   every register loaded from In (Flags, AX, BX, CX, DX, SI, DI, BP, DS,
   ES) and what the service returns stored into Out; In is then made clean
   for the next call (CleanRegisters: Flags and AX to BP 0, DS and ES our
   segment, also at the start and at every wake-up, where the program runs
   in a segment of its own and In holds what the image was stored with).
   IssueInterrupt(number in AL) is the same with RegisterBlock both ways,
   left as the service returned it. Of the flags only the arithmetic ones
   are loaded: the interrupt, trace and direction flags stay ours.
   The block goes through the stack: copied onto it and popped into the
   registers, pushed after the call and copied out. The service is entered
   by a far return into it (the INT instruction below, its number written
   into it, or the driver's entry), which also flushes the prefetch queue
   of older processors after that write; it comes back to Back.
   IssueInterrupt is kept code (platform/process.h): ROWKEEP /U calls it
   there. In and Out are the program's .bss (the file carries no bytes for
   them), so the entries that use them are not kept. */
#include "platform/pc.h"

        .code16
        .section .text.kept, "ax", @progbits

        .set ArithmeticFlags, 0x08D5    /* OF, SF, ZF, AF, PF, CF */
        .set BlockBytes, RegisterBlockWords * 2

        .globl IssueInterrupt, TransferReturn, InterruptCore, Transfer
IssueInterrupt:
        pushal
        movw    $RegisterBlock, %cx
        movw    %cx, %dx
        call    InterruptCore
TransferReturn:                         /* the caller's registers back */
        movzwl  %sp, %esp
        popal
        retl

/* InterruptCore: Transfer into INT number (AL). */
InterruptCore:
        movb    %al, InterruptNumber
        pushw   %cs
        pushw   $Interrupt
        popl    %eax
/* Transfer. In: CX = the block loaded, DX = the block stored into, EAX =
   the service's far address. Modifies every register but SP (the caller
   keeps its own); DS = ES = SS after. */
Transfer:
        pushw   %dx
        pushw   %cs                     /* where the service comes back to */
        pushw   $Back
        pushl   %eax                    /* the far return into it */
        subw    $BlockBytes, %sp
        movw    %sp, %di
        movw    %cx, %si
        movw    $RegisterBlockWords, %cx
        rep movsw
        pushfw                          /* the block's arithmetic flags */
        popw    %ax                     /* with our others: */
        movw    %sp, %bx                /* ours ^ ((ours ^ its) & mask) */
        xorw    %ax, (%bx)
        andw    $ArithmeticFlags, (%bx)
        xorw    %ax, (%bx)
        popfw
        popw    %ax
        popw    %bx
        popw    %cx
        popw    %dx
        popw    %si
        popw    %di
        popw    %bp
        popw    %ds
        popw    %es
        lret
Back:
        pushw   %es
        pushw   %ds
        pushw   %bp
        pushw   %di
        pushw   %si
        pushw   %dx
        pushw   %cx
        pushw   %bx
        pushw   %ax
        pushfw
        pushw   %ss
        popw    %ds
        pushw   %ss
        popw    %es
        cld
        movw    %sp, %si
        movw    BlockBytes(%si), %di    /* where the results go */
        movw    $RegisterBlockWords, %cx
        rep movsw
        movw    %si, %sp
        popw    %dx
        ret

        .section .text, "ax", @progbits
        .globl CallInterrupt, CallDos, CallFar, CleanRegisters
CallDos:
        movb    $0x21, %al
CallInterrupt:
        pushal
        movw    $In, %cx
        movw    $Out, %dx
        call    InterruptCore
        jmp     1f
CallFar:
        pushal
        movw    $In, %cx
        movw    $Out, %dx
        call    Transfer
1:      call    CleanRegisters
        jmp     TransferReturn

/* CleanRegisters. In for the next call: Flags and AX to BP 0, DS and ES
   the program's segment (DS = ES = CS, as the compiled code keeps them).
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

/* RegisterBlock (platform/interrupts.h), kept for ROWKEEP /U's call and
   its answer. It lies below the part a sleep writes back, which it need
   not be: every wake-up fills it anew. */
        .section .data.kept, "aw", @progbits
        .globl RegisterBlock
RegisterBlock:  .fill RegisterBlockWords, 2, 0
/* The INT instruction, written at each call: a variable, so it lies with
   the kept data, which a sleep need not write back either. */
Interrupt:
        .byte   0xCD                    /* INT imm8 */
InterruptNumber:
        .byte   0x2F
        lret

        .section .bss, "aw", @nobits
        .globl In, Out
In:             .fill RegisterBlockWords, 2, 0
Out:            .fill RegisterBlockWords, 2, 0

        .section .note.GNU-stack, "", @progbits
