/* The resident kernel of ROWKEEP.COM: everything that runs while the
   program sleeps, and the switch between the interrupted program and this
   one.

   Invariants
   - It lies first in the image, from the PSP up to __kernel_end, and uses
     nothing above that: no code, data or stack of the program. The build
     checks that this file refers to no symbol outside itself but the
     layout's own (tools/check-kernel).
   - Every interrupt entry assumes nothing of DS, ES or SS: kernel data is
     reached through CS, and a handler keeps every register it does not
     return a result in.
   - At most one wake-up at a time. While the program is awake, every hook
     passes its interrupt on, so that Alt-A reaches the viewer as an
     ordinary key and a multiplex call reaches the previous handler.
   - The program (C++) runs only on its own stack inside the image, with
     CS = DS = ES = SS, the high word of ESP clear and DF clear. It calls in
     with calll, arguments in EAX, EDX, ECX (-mregparm=3), and expects EBX,
     ESI, EDI and EBP kept.
   - Between the interrupted program's stack and the program's, the kernel
     runs on a stack of its own, with interrupts enabled while it calls DOS.
*/
        .code16
        .section .kernel, "ax", @progbits

        .set StateResident, 0x01        /* hooks in place, the program sleeps */
        .set StateAwake, 0x02           /* the program runs */
        .set StateDormant, 0x04         /* ended but could not leave: never wakes */
        .set PendingTicks, 18           /* a hot key waits this long for DOS */
        .set BeepTicks, 3
        .set WokenByHotKey, 1
        .set WokenByMultiplex, 2
        .set KernelStackBytes, 256

        /* DOS and BIOS places */
        .set BiosData, 0x0040
        .set BiosShiftFlags, 0x17
        .set BiosVideoMode, 0x49
        .set PrintScreenSegment, 0x0050 /* byte 0 is 1 while print-screen runs */
        .set PspDta, 0x80               /* the default DTA in a PSP */

/* ------------------------------------------------------------------ data */

        .globl RegisterBlock
RegisterBlock:                          /* Flags, AX, BX, CX, DX, SI, DI, BP, DS, ES */
        .fill 10, 2, 0

        .globl KernelState, KernelWokenBy
        .globl KernelHotScan, KernelHotCare, KernelHotState
        .globl KernelMuxId, KernelMuxFunction
        .globl KernelInDos, KernelCriticalError
        .globl KernelPsp, KernelInterruptedPsp
KernelState:            .byte 0
KernelWokenBy:          .byte 0
KernelPending:          .byte 0         /* ticks a hot key still waits */
KernelBeep:             .byte 0         /* ticks the speaker still sounds */
KernelBiosBusy:         .byte 0         /* INT 10h and INT 13h in progress */
KernelHotScan:          .byte 0
KernelHotCare:          .byte 0         /* shift-flag bits that count */
KernelHotState:         .byte 0         /* their value */
KernelMuxId:            .word 0
KernelMuxFunction:      .word 0
KernelInDos:            .long 0         /* far pointers, from INT 21h AH=34h */
KernelCriticalError:    .long 0
KernelPsp:              .word 0
KernelInterruptedPsp:   .word 0
InterruptedDta:         .long 0
ForegroundStack:        .word 0, 0      /* SP, SS of the interrupted program */
ProgramStack:           .word 0         /* SP of the program while it sleeps */
ErrorList:                              /* a DOS parameter list for AX=5D0Ah */
        .fill 11, 2, 0

/* The vectors the kernel takes: the previous handler (far), ours, the
   vector, and whether it is taken (INT 09h only where the BIOS has no
   keyboard intercept, INT 15h only where it has). The C++ side hooks and
   unhooks them; the handlers chain through the first field. */
        .globl KernelHooks, KernelHookCount
KernelHooks:
Old08:  .long 0
        .word Int08
        .byte 0x08, 1
Old09:  .long 0
        .word Int09
        .byte 0x09, 0
Old10:  .long 0
        .word Int10
        .byte 0x10, 1
Old13:  .long 0
        .word Int13
        .byte 0x13, 1
Old15:  .long 0
        .word Int15
        .byte 0x15, 0
Old28:  .long 0
        .word Int28
        .byte 0x28, 1
Old2F:  .long 0
        .word Int2F
        .byte 0x2F, 1
KernelHookCount:
        .byte 7

/* Ctrl-Break, Ctrl-C and critical errors while awake: our handlers in, the
   interrupted program's back at the sleep. Vector, ours, the saved one. */
AwakeVectors:
        .byte 0x1B
        .word IgnoreInterrupt
        .long 0
        .byte 0x23
        .word IgnoreInterrupt
        .long 0
        .byte 0x24
        .word FailCriticalError
        .long 0
        .set AwakeVectorCount, 3
        .set AwakeVectorSize, 7

        .balign 2
KernelStack:
        .fill KernelStackBytes, 1, 0
KernelStackTop:

/* ------------------------------------------------------ hardware hooks */

/* INT 08h, the timer tick.
   In: nothing. Out: nothing; every register kept.
   Chains first, so that the tick is counted and the EOI has gone out before
   anything here runs; then ends a beep, and wakes the program for a
   pending hot key when DOS and the BIOS are free.
   Calls: the previous INT 08h, TryHotKeyWake. */
Int08:
        pushfw
        lcall   *%cs:Old08
        pushw   %ax
        cmpb    $0, %cs:KernelBeep
        je      1f
        decb    %cs:KernelBeep
        jnz     1f
        inb     $0x61, %al
        andb    $0xFC, %al              /* speaker off */
        outb    %al, $0x61
1:      cmpb    $0, %cs:KernelPending
        je      2f
        decb    %cs:KernelPending
        movb    $0, %al                 /* InDOS must be 0 */
        call    TryHotKeyWake
2:      popw    %ax
        iret

/* INT 28h, DOS idle: DOS waits for a key with InDOS at 1, and functions
   above 0Ch may be called from here.
   In: nothing. Out: nothing; every register kept. */
Int28:
        pushfw
        lcall   *%cs:Old28
        cmpb    $0, %cs:KernelPending
        je      1f
        pushw   %ax
        movb    $1, %al                 /* InDOS 1 is DOS's own idle wait */
        call    TryHotKeyWake
        popw    %ax
1:      iret

/* INT 15h AH=4Fh: the BIOS keyboard intercept, called from INT 09h with the
   scan code in AL and CF set; clearing CF swallows the key.
   Out: CF clear for the hot key, else what the previous handler gives.
   Modifies: flags. */
Int15:
        cmpb    $0x4F, %ah
        jne     1f
        call    IsHotKey
        jne     1f
        call    HotKeyPressed
        clc
        lret    $2
1:      ljmp    *%cs:Old15

/* INT 09h, for a BIOS without the intercept: the scan code is looked at in
   port 60h before the BIOS reads it, and the hot key never reaches it.
   Out: nothing; every register kept. */
Int09:
        pushw   %ax
        inb     $0x60, %al
        call    IsHotKey
        jne     1f
        call    HotKeyPressed
        inb     $0x61, %al              /* acknowledge to an XT-type keyboard */
        movb    %al, %ah
        orb     $0x80, %al
        outb    %al, $0x61
        movb    %ah, %al
        outb    %al, $0x61
        movb    $0x20, %al              /* end of interrupt */
        outb    %al, $0x20
        popw    %ax
        iret
1:      popw    %ax
        ljmp    *%cs:Old09

/* INT 10h and INT 13h: counted while they run, so that no wake-up breaks
   into the video or disk BIOS. The service runs with the caller's
   interrupt flag; the caller gets the flags the BIOS returns (CF is INT
   13h's result). Modifies: what the BIOS service modifies. */
        .macro CountedBiosCall previous
        incb    %cs:KernelBiosBusy
        pushw   %bp
        movw    %sp, %bp
        pushw   6(%bp)                  /* the caller's flags */
        popfw
        popw    %bp
        pushfw
        lcall   *%cs:\previous
        pushfw
        decb    %cs:KernelBiosBusy
        popfw
        lret    $2
        .endm
Int10:
        CountedBiosCall Old10
Int13:
        CountedBiosCall Old13

/* INT 2Fh: AX = KernelMuxId with DX = KernelMuxFunction wakes the program
   with the caller's registers in RegisterBlock; when it sleeps again the
   caller gets AX to ES from RegisterBlock (its own flags kept). When the
   program cannot wake now, AX = 0 at once. Every other call, and every
   call while the program is awake or dormant, goes to the previous
   handler. */
Int2F:
        cmpw    %cs:KernelMuxId, %ax
        jne     9f
        cmpw    %cs:KernelMuxFunction, %dx
        jne     9f
        cmpb    $StateResident, %cs:KernelState
        jne     9f
        pushw   %ax
        movb    $0, %al
        call    CanWake
        popw    %ax
        jc      8f
        movw    %ax, %cs:RegisterBlock+2
        movw    %bx, %cs:RegisterBlock+4
        movw    %cx, %cs:RegisterBlock+6
        movw    %dx, %cs:RegisterBlock+8
        movw    %si, %cs:RegisterBlock+10
        movw    %di, %cs:RegisterBlock+12
        movw    %bp, %cs:RegisterBlock+14
        movw    %ds, %cs:RegisterBlock+16
        movw    %es, %cs:RegisterBlock+18
        movw    %sp, %bp
        movw    4(%bp), %bp             /* the caller's flags, in the INT frame */
        movw    %bp, %cs:RegisterBlock
        movw    %cs:RegisterBlock+14, %bp
        movb    $WokenByMultiplex, %cs:KernelWokenBy
        call    Wake
        jc      8f
        movw    %cs:RegisterBlock+2, %ax
        movw    %cs:RegisterBlock+4, %bx
        movw    %cs:RegisterBlock+6, %cx
        movw    %cs:RegisterBlock+8, %dx
        movw    %cs:RegisterBlock+10, %si
        movw    %cs:RegisterBlock+12, %di
        movw    %cs:RegisterBlock+14, %bp
        movw    %cs:RegisterBlock+16, %ds
        movw    %cs:RegisterBlock+18, %es
        iret
8:      xorw    %ax, %ax
        iret
9:      ljmp    *%cs:Old2F

/* While awake: Ctrl-Break and Ctrl-C are ignored, a critical error fails
   the DOS call (AL = 3), so that no prompt breaks into the pop-up. */
IgnoreInterrupt:
        iret
FailCriticalError:
        movb    $3, %al
        iret

/* ------------------------------------------------------------- helpers */

/* IsHotKey. In: AL = scan code. Out: ZF set when it is the hot key with the
   shift flags it asks for, and the program sleeps. Modifies: flags.
   Uses: the BIOS shift flags at 0040:0017; either Shift counts as both. */
IsHotKey:
        cmpb    $StateResident, %cs:KernelState
        jne     9f
        cmpb    %cs:KernelHotScan, %al
        jne     9f
        pushw   %ax
        pushw   %ds
        pushw   $BiosData
        popw    %ds
        movb    BiosShiftFlags, %al
        popw    %ds
        andb    $0x7F, %al
        testb   $0x03, %al
        jz      1f
        orb     $0x03, %al
1:      andb    %cs:KernelHotCare, %al
        cmpb    %cs:KernelHotState, %al
        popw    %ax
9:      ret

/* HotKeyPressed. In text modes the wake-up waits up to PendingTicks for a
   moment when DOS is free; in a graphics mode, where the pop-up could not
   be seen, the speaker beeps instead. Modifies: flags. */
HotKeyPressed:
        pushw   %ax
        call    TextMode
        jc      1f
        movb    $PendingTicks, %cs:KernelPending
        popw    %ax
        ret
1:      movb    $0xB6, %al              /* timer 2, square wave */
        outb    %al, $0x43
        movb    $0x4C, %al              /* 1193182 / 054Ch: 880 Hz */
        outb    %al, $0x42
        movb    $0x05, %al
        outb    %al, $0x42
        inb     $0x61, %al
        orb     $0x03, %al              /* speaker on, gated by timer 2 */
        outb    %al, $0x61
        movb    $BeepTicks, %cs:KernelBeep
        popw    %ax
        ret

/* TextMode. Out: CF clear when the BIOS video mode is a text mode (0-3 or
   7). Modifies: AL, flags. */
TextMode:
        pushw   %ds
        pushw   $BiosData
        popw    %ds
        movb    BiosVideoMode, %al
        popw    %ds
        cmpb    $7, %al
        je      1f                      /* equal: CF clear */
        cmpb    $4, %al                 /* CF set below 4 ... */
        cmc                             /* ... clear there, set from 4 up */
1:      ret

/* CanWake. In: AL = the highest InDOS value allowed. Out: CF clear when
   the program sleeps, DOS is not busy (InDOS, critical error), no INT 10h
   or 13h runs, no print-screen runs, the screen is in a text mode and no
   hardware interrupt is in service. Modifies: AX, flags. */
CanWake:
        cmpb    $StateResident, %cs:KernelState
        jne     8f
        pushw   %bx
        pushw   %es
        movb    %al, %ah
        lesw    %cs:KernelInDos, %bx
        cmpb    %ah, %es:(%bx)
        ja      7f
        lesw    %cs:KernelCriticalError, %bx
        cmpb    $0, %es:(%bx)
        jne     7f
        cmpb    $0, %cs:KernelBiosBusy
        jne     7f
        pushw   $PrintScreenSegment
        popw    %es
        cmpb    $1, %es:0
        je      7f
        call    TextMode
        jc      7f
        movb    $0x0B, %al              /* read the in-service registers */
        outb    %al, $0x20
        outb    %al, $0xA0
        inb     $0x20, %al
        movb    %al, %ah
        inb     $0xA0, %al
        orb     %al, %ah
        movb    $0x0A, %al              /* back to the request registers */
        outb    %al, $0x20
        outb    %al, $0xA0
        cmpb    $1, %ah                 /* CF set only when none is in service */
        cmc
        popw    %es
        popw    %bx
        ret
7:      popw    %es
        popw    %bx
8:      stc
        ret

/* TryHotKeyWake. In: AL as for CanWake. Wakes the program for the pending
   hot key if it can. Modifies: AX, flags. */
TryHotKeyWake:
        call    CanWake
        jc      1f
        movb    $0, %cs:KernelPending
        movb    $WokenByHotKey, %cs:KernelWokenBy
        call    Wake
1:      ret

/* ------------------------------------------------------ the switch */

/* Wake. Called from a handler, interrupts off. Saves the interrupted
   program's registers on its stack, takes over DOS (PSP, DTA, extended
   error, the Ctrl-Break and critical-error vectors) and returns into the
   program where it last slept, with KernelWokenBy in EAX. When the program
   sleeps again, returns here with everything as it was.
   Out: CF clear. Every register kept. */
Wake:
        pushal
        pushw   %ds
        pushw   %es
        pushw   %fs
        pushw   %gs
        movw    %sp, %cs:ForegroundStack
        movw    %ss, %cs:ForegroundStack+2
        movw    %cs, %ax
        movw    %ax, %ss
        movw    $KernelStackTop, %sp
        movw    %ax, %ds
        movw    %ax, %es
        cld
        orb     $StateAwake, KernelState
        sti
        call    TakeOverDos
        cli
        movw    ProgramStack, %sp
        sti
        movzwl  %sp, %esp
        popl    %ebp
        popl    %edi
        popl    %esi
        popl    %ebx
        movzbl  KernelWokenBy, %eax
        retl

/* TakeOverDos. DS = ES = CS. Saves the interrupted program's PSP, DTA and
   extended error and puts in ours; our Ctrl-Break, Ctrl-C and
   critical-error handlers in. Modifies: everything but the segments. */
TakeOverDos:
        movb    $0x51, %ah
        int     $0x21
        movw    %bx, KernelInterruptedPsp
        movw    KernelPsp, %bx
        movb    $0x50, %ah
        int     $0x21
        movb    $0x2F, %ah
        int     $0x21
        movw    %bx, InterruptedDta
        movw    %es, InterruptedDta+2
        pushw   %cs
        popw    %es
        movw    $PspDta, %dx
        movb    $0x1A, %ah
        int     $0x21
        movb    $0x59, %ah              /* destroys CL, DX, SI, DI, BP, DS, ES */
        xorw    %bx, %bx
        int     $0x21
        movw    %ax, %cs:ErrorList
        movw    %bx, %cs:ErrorList+2
        movw    %cx, %cs:ErrorList+4
        movw    %di, %cs:ErrorList+10
        movw    %es, %cs:ErrorList+12   /* DS as ES: some DOSes read ES there */
        movw    %es, %cs:ErrorList+14
        pushw   %cs
        popw    %ds
        xorw    %ax, %ax
        movw    %ax, %es
        movw    $AwakeVectors, %si
        movw    $AwakeVectorCount, %cx
        cli
1:      movzbw  (%si), %bx
        shlw    $2, %bx
        movl    %es:(%bx), %eax
        movl    %eax, 3(%si)
        movw    1(%si), %ax
        movw    %ax, %es:(%bx)
        movw    %cs, %es:2(%bx)
        addw    $AwakeVectorSize, %si
        loop    1b
        sti
        pushw   %cs
        popw    %es
        ret

/* GiveBackDos. DS = ES = CS. The reverse of TakeOverDos; the extended
   error goes back last, so that no later call can change it.
   Modifies: everything but the segments. */
GiveBackDos:
        xorw    %ax, %ax
        movw    %ax, %es
        movw    $AwakeVectors, %si
        movw    $AwakeVectorCount, %cx
        cli
1:      movzbw  (%si), %bx
        shlw    $2, %bx
        movl    3(%si), %eax
        movl    %eax, %es:(%bx)
        addw    $AwakeVectorSize, %si
        loop    1b
        sti
        pushw   %cs
        popw    %es
        movw    KernelInterruptedPsp, %bx
        movb    $0x50, %ah
        int     $0x21
        pushw   %ds
        ldsw    InterruptedDta, %dx
        movb    $0x1A, %ah
        int     $0x21
        popw    %ds
        movw    $0x5D0A, %ax
        movw    $ErrorList, %dx
        int     $0x21
        ret

/* KernelEnterResidence(paragraphs in AX). Called by the program for its
   first sleep, after the hooks are in: keeps the program's place to return
   to and ends the process resident, keeping `paragraphs` from the PSP on.
   Returns (retl) at the first wake-up, with KernelWokenBy in EAX. */
        .globl KernelEnterResidence
KernelEnterResidence:
        pushl   %ebx
        pushl   %esi
        pushl   %edi
        pushl   %ebp
        movw    %sp, ProgramStack
        movw    %ax, %dx
        orb     $StateResident, KernelState
        movw    $0x3100, %ax
        int     $0x21

/* KernelSwitchToSleep. Called by the program: gives control back to the
   interrupted program; returns (retl) at the next wake-up with
   KernelWokenBy in EAX. */
        .globl KernelSwitchToSleep
KernelSwitchToSleep:
        pushl   %ebx
        pushl   %esi
        pushl   %edi
        pushl   %ebp
        cli
        movw    %sp, ProgramStack
        movw    $KernelStackTop, %sp
        sti
        call    GiveBackDos
        jmp     BackToForeground

/* KernelLeave(remove in AL). Called by the program to end for good, with
   the hooked vectors already put back when it removes itself. Gives DOS
   back, then frees the program's memory (remove) or keeps only the kernel,
   which stays chained and never wakes the program again; returns to the
   interrupted program. */
        .globl KernelLeave
KernelLeave:
        cli
        movw    $KernelStackTop, %sp
        sti
        pushw   %ax
        call    GiveBackDos
        popw    %ax
        movw    KernelPsp, %es
        testb   %al, %al
        jz      1f
        movb    $0x49, %ah              /* free the program's memory */
        int     $0x21
        jmp     2f
1:      orb     $StateDormant, KernelState
        movw    $__kernel_paragraphs, %bx
        movb    $0x4A, %ah              /* keep the kernel only */
        int     $0x21
2:      pushw   %cs
        popw    %es

/* Back to the interrupted program: its stack and registers, and a near
   return into the handler that woke the program. */
BackToForeground:
        cli
        andb    $~StateAwake, KernelState
        lssw    ForegroundStack, %sp
        popw    %gs
        popw    %fs
        popw    %es
        popw    %ds
        popal
        clc
        ret

        .section .note.GNU-stack, "", @progbits
