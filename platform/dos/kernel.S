/* The resident kernel of ROWKEEP.COM: everything that runs while the
   program sleeps, and the switch between the interrupted program and this
   one. What it shares with the program is in kernel_contract.h.

   Invariants
   - It lies first in the image, from the PSP up to __kernel_end, and uses
     nothing above that. The build checks that this file refers to no
     symbol outside itself but the layout's own (tools/check-kernel).
   - Only the store in use stays resident. The common part (the hand-over
     block, the hooks, the switch, RegionFree) ends at KernelTop, the
     store slot (__store_slot); each store's routines are linked at the
     slot, one after the other in the file (their own sections,
     .kernel.store.*, platform/dos/com.ld); the installation copies the
     chosen one into the slot and keeps the PSP up to that store's end.
     The common part reaches a store only through the three entries at the
     slot's start (StoreEntries): SwapOut, ReleaseStore, SwapIn.
   - Every interrupt entry assumes nothing of DS, ES or SS: kernel data is
     reached through CS, and a handler keeps every register it does not
     return a result in.
   - At most one wake-up at a time. While the program is awake or
     switching (coming in from its store or going back to it), every hook
     passes its interrupt on, so that Alt-A reaches the viewer as an
     ordinary key and a multiplex call reaches the previous handler. An
     Alt-A while it switches (KernelStateGoingOut) is held, never queued:
     going back, for the next wake-up, its wait starting once the program
     sleeps; coming in, answered by that wake-up, done or refused.
   - The program (C++) runs in a segment of its own choosing at each
     wake-up, with CS = DS = ES = SS, the high word of ESP clear and DF
     clear; it enters the kernel only by the far jumps of the contract.
   - Between the interrupted program's stack and the program's, the kernel
     runs on a stack of its own in the PSP's unused tail (the FCBs and the
     command line, 5Ch-FFh), with interrupts enabled while it calls DOS.
   - Where the program runs while awake (KernelPlace, KernelBorrow):
     EMS: its pages mapped into the page frame, nothing of anybody else's
       touched;
     swap file: a block DOS allocates for it (free memory), else the
       highest block that the frozen program or one of its parents owns
       (past a shell, the program that started it), above the first 64 KB of a program's own block and above its stack
       (ChoosePlace); the frozen bytes there go to the file's second slot
       and come back at the sleep;
     whole: where it was loaded, right above the kernel.
     Never where a vector that can run while it is awake points.
   - The swap file holds the image at offset 0 and the frozen program's
     bytes at __swap_bytes; the installation writes both, so that later
     writes never need a new cluster. A sleep writes back only the part of
     the image that changes (from __variable_start).
*/
#include "platform/dos/kernel_contract.h"
#include "platform/pc.h"

        .code16
        .section .kernel, "ax", @progbits

        .set PendingTicks, KernelPendingTicks   /* a hot key waits this long for DOS */
        .set HotKeyBeep, 0x054C         /* 1193182 / 054Ch: 880 Hz, Alt-A in a graphics mode */
        .set LapseBeep, KernelLowTone   /* 220 Hz: a pending Alt-A lapsed */
        .set RefusalTone, 0x0A98        /* 440 Hz, twice: a wake-up refused */
        /* The PSP's unused tail, 5Ch-FFh (its FCBs and command line): */
        .set KernelStackTop, 0xFC       /* the kernel's stack, down to 5Ch */
        .set ErrorList, KernelStackTop - 22 /* the extended error (11 words), while awake */
        .set BorrowBlock, 1             /* KernelBorrow: a block allocated from DOS */
        .set BorrowForeground, 2        /* ... the frozen program's bytes, saved in slot 1 */
        /* The store's entries, at the slot's start (StoreEntries). */
        .set SwapOut, __store_slot
        .set ReleaseStore, __store_slot + 2
        .set SwapIn, __store_slot + 4
        .if KernelStateResident != 1
        .error "IsHotKey tests for KernelStateResident alone by decrementing"
        .endif


/* ---------------------------------------------------- the hand-over block */
/* Proved by: tests/unit/resident_test.cpp (the twin); e2e rowkeep_keys, rowkeep_hooks, rowkeep_place. */

        .macro Field name, offset
        .if . - KernelHandOver - \offset
        .error "the hand-over block does not match kernel_contract.h at \name"
        .endif
\name:
        .endm

        .globl KernelHandOver
KernelHandOver:
        Field RegisterBlock, HandOverRegisters
        .fill 10, 2, 0
        Field KernelState, HandOverState
        .byte 0
        Field KernelWokenBy, HandOverWokenBy
        .byte 0
        Field KernelInterruptedPsp, HandOverInterruptedPsp
        .word 0
        Field KernelPlace, HandOverPlace
        .word 0
        Field ProgramStack, HandOverProgramStack
        .word 0
        Field KernelHotScan, HandOverHotScan
        .byte 0
        Field KernelHotCare, HandOverHotCare
        .byte 0
        Field KernelHotState, HandOverHotState
        .byte 0
        Field KernelSwapMode, HandOverSwapMode
        .byte 0
        Field KernelMuxId, HandOverMuxId
        .word 0
        Field KernelMuxFunction, HandOverMuxFunction
        .word 0
        Field KernelInDos, HandOverInDos
        .long 0
        Field KernelStoreHandle, HandOverStoreHandle
        .word 0
        Field KernelEmsFrame, HandOverEmsFrame
        .word 0
        Field KernelSwapPath, HandOverSwapPath
        .fill 14, 1, 0
/* The previous handlers of the vectors the kernel takes (KernelHookList:
   Old08 for INT 08h, and so on), which its handlers chain to. The program
   hooks and unhooks. */
#define OldSlot(vector, handler, when) Old##vector: .long 0;
        Field OldVectors, HandOverPrevious
        KernelHookList(OldSlot)
/* Ctrl-Break, Ctrl-C and critical errors while awake: the vector and a
   far pointer that is exchanged with it at each wake-up and sleep, so that
   it holds ours (set at installation) while the program sleeps and the
   interrupted program's while it is awake. */
        Field AwakeVectors, HandOverAwakeVectors
        .fill KernelAwakeVectorCount * KernelAwakeVectorSize, 1, 0
        Field HandOverEnd, HandOverSize

/* The kernel's own (KernelPending: the program's too while it goes out). */
        Field KernelPending, HandOverPending
        .byte 0                         /* ticks a hot key still waits */
        Field KernelBeep, HandOverBeep  /* the sign's ticks still to play (the */
        .byte 0                         /* program's too, for a refused X) */
KernelBiosBusy:         .byte 0         /* INT 10h and INT 13h in progress */
KernelBorrow:           .byte 0         /* what KernelPlace is, in swap-file mode */
KernelInDosCall:        .byte 0         /* 1 while an outermost INT 21h call runs */
/* Above the kernel's stack, with it under XmsCall's care. */
        .set ForegroundStack, KernelStackTop    /* SP, SS of the interrupted program */

/* ------------------------------------------------------ hardware hooks */
/* Proved by: e2e rowkeep_hooks, rowkeep_busy, rowkeep_rules, rowkeep_dos_call, rowkeep_slow_wake, rowkeep_ahead. */

/* INT 08h, the timer tick.
   In: nothing. Out: nothing; every register kept.
   Chains first, so that the tick is counted and the EOI has gone out before
   anything here runs; then ends a beep, and wakes the program for a
   pending hot key when DOS and the BIOS are free. DOS is not free while
   the interrupted code has DOS's data segment in DS, though InDOS is 0:
   entering a call DOS notes its caller's frame before it raises InDOS,
   and leaving one it lowers InDOS while still on its own stack, which a
   wake-up's DOS calls would overwrite. A hot key still pending at its
   last tick lapses with a low beep. While the program goes back to its
   store, a hot key's wait does not run.
   Calls: the previous INT 08h, TryHotKeyWake, StartBeep. */
        .globl Int08
Int08:
        pushfw
        lcall   *%cs:Old08
        pushw   %ax
        pushw   %ds
        pushw   %cs
        popw    %ds
        shrb    KernelBeep              /* this tick's bit of a sign in CF; */
        inb     $0x61, %al              /* with CF clear, ZF: none plays (one */
        jc      3f                      /* shift tells both, no compare first) */
        jz      1f
        orb     $0x03, %al              /* 0: speaker on, gated by timer 2 */
        jmp     2f
3:      andb    $0xFC, %al              /* 1: off */
2:      outb    %al, $0x61
1:      testb   $KernelStateGoingOut, KernelState
        jnz     9f
        popw    %ax                     /* the interrupted DS */
        pushw   %ax
        cmpw    KernelInDos+2, %ax      /* DOS's own: it is entering or */
        je      2f                      /* leaving a call, InDOS 0 already */
        call    TryHotKeyWakeOutsideDos
2:      movb    KernelPending, %al      /* a wake-up ends the wait */
        subb    $1, %al                 /* (CF: none waits) */
        jc      9f
        movb    %al, KernelPending
        jnz     9f
        movw    $LapseBeep, %ax
        call    StartBeep
9:      popw    %ds
        popw    %ax
        iret

/* INT 28h, DOS idle: DOS waits for a key with InDOS at 1, and functions
   above 0Ch may be called from here.
   In: nothing. Out: nothing; every register kept. */
        .globl Int28
Int28:
        pushfw
        lcall   *%cs:Old28
        pushw   %ax
        movb    $1, %al                 /* InDOS 1 is DOS's own idle wait */
        call    TryHotKeyWake
        popw    %ax
        iret

/* INT 21h: a pending hot key wakes the program as the outermost DOS call
   in progress returns, the first moment DOS is free after it. EXEC and
   the terminate calls (00h, 31h, 4Ch) pass straight on: they never come
   back through here (a child's end returns into its parent's EXEC), and
   from them on no call is outstanding in the process that runs, so
   KernelInDosCall starts again at 0; that also mends one left set by a
   call that a Ctrl-C or critical-error abort never returned from. A
   nested call (a handler below us calling DOS while an outer call is in
   progress) passes straight on and never wakes; nor do the calls of the
   awake or switching program (CanWake: not asleep), nor a return with
   InDOS or the critical-error flag set. The service runs with the caller's flags, and the caller
   gets the flags DOS returns (CF is its result).
   Modifies: what DOS modifies. Calls: the previous INT 21h, TryHotKeyWake. */
        .globl Int21
Int21:
        testb   %ah, %ah
        jz      8f
        cmpb    $0x31, %ah
        je      8f
        cmpb    $0x4B, %ah
        je      8f
        cmpb    $0x4C, %ah
        je      8f
        btsw    $0, %cs:KernelInDosCall /* (its word: bit 0 only) */
        jc      9f                      /* nested: straight on */
        call    LoadCallersFlags
        pushfw
        lcall   *%cs:Old21
        pushfw
        cli
        movb    $0, %cs:KernelInDosCall
        pushw   %ax
        call    TryHotKeyWakeOutsideDos
        popw    %ax
        popfw
        lret    $2
8:      movb    $0, %cs:KernelInDosCall
9:      ljmp    *%cs:Old21

/* INT 15h AH=4Fh: the BIOS keyboard intercept, called from INT 09h with the
   scan code in AL and CF set; clearing CF swallows the key.
   Out: CF clear for the hot key, else what the previous handler gives.
   Modifies: flags. Calls: IsHotKey, HotKeyPressed (AX kept around them). */
        .globl Int15
Int15:
        cmpb    $0x4F, %ah
        jne     1f
        pushw   %ax
        call    IsHotKey
        jne     2f
        call    HotKeyPressed
        popw    %ax
        clc
        lret    $2
2:      popw    %ax
1:      ljmp    *%cs:Old15

/* INT 09h, for a BIOS without the intercept: the BIOS reads the key (and
   ends the interrupt) first, and a hot key it has put into the keyboard
   buffer is taken back out. Port 60h is not read ahead of the BIOS: a
   controller with another scan code queued (Alt and A come together)
   hands the BIOS that one in its place.
   Out: nothing; every register kept. Uses: the BIOS keyboard buffer's
   tail at 0040:001C. */
        .globl Int09
Int09:
        pushw   %ds
        pushaw
        pushw   $BiosDataSegment
        popw    %ds
        movw    BiosKeyboardTail, %bx   /* where a new key goes */
        pushfw
        lcall   *%cs:Old09
        cmpw    BiosKeyboardTail, %bx
        je      1f                      /* no key stored */
        movb    1(%bx), %al             /* its scan code (IsHotKey checks Alt) */
        call    IsHotKey
        jne     1f
        movw    %bx, BiosKeyboardTail   /* out again */
        call    HotKeyPressed
1:      popaw
        popw    %ds
        iret

/* INT 10h and INT 13h: counted while they run, so that no wake-up breaks
   into the video or disk BIOS. The service runs with the caller's flags
   (its interrupt flag above all), and the caller gets the flags the BIOS
   returns (CF is INT 13h's result). Modifies: what the BIOS modifies. */
        .globl Int10, Int13
Int10:
        call    EnterBios
        pushfw
        lcall   *%cs:Old10
        jmp     1f
Int13:
        call    EnterBios
        pushfw
        lcall   *%cs:Old13
1:      pushfw
        decb    %cs:KernelBiosBusy
        popfw
        lret    $2

/* EnterBios. Called first thing in a handler: counts the BIOS call, and
   the flags of its INT frame become the flags (with the caller's interrupt
   flag). LoadCallersFlags: the flags alone. */
EnterBios:
        incb    %cs:KernelBiosBusy
LoadCallersFlags:
        pushw   %bp
        movw    %sp, %bp
        pushw   8(%bp)                  /* BP, our return, IP, CS, then the flags */
        popfw
        popw    %bp
        ret

/* INT 2Fh: AX = KernelMuxId with DX = KernelMuxFunction wakes the program
   with the caller's registers in RegisterBlock; when it sleeps again the
   caller gets AX to ES from RegisterBlock (its own flags kept). When the
   program cannot wake now, AX = 0 at once; so too while it is dormant,
   asleep for good (a second start then installs a copy, and /U says that
   it cannot wake). Every other call, and every call while the program is
   awake or going out, goes to the previous handler. */
        .globl Int2F
Int2F:
        cmpw    %cs:KernelMuxId, %ax
        jne     9f
        cmpw    %cs:KernelMuxFunction, %dx
        jne     9f
        testb   $KernelStateAwake|KernelStateGoingOut, %cs:KernelState
        jnz     9f
        pushw   %es                     /* the caller's AX to ES, in the block's order */
        pushw   %ds
        pushw   %bp
        pushw   %di
        pushw   %si
        pushw   %dx
        pushw   %cx
        pushw   %bx
        pushw   %ax
        movb    $0, %al
        call    CanWake
        jc      8f
        movw    %sp, %si
        pushw   %ss
        popw    %ds
        pushw   %cs
        popw    %es
        movw    $RegisterBlock, %di
        movw    22(%si), %ax            /* the flags of the INT frame */
        cld
        stosw
        movw    $RegisterBlockWords - 1, %cx   /* AX to ES */
        rep movsw
        movb    $KernelWokeByMultiplex, %al
        call    Wake                    /* a wake-up that fails leaves AX = 0 in the block */
        movw    %sp, %di                /* the block as it now stands, back */
        pushw   %ss
        popw    %es
        pushw   %cs
        popw    %ds
        movw    $RegisterBlock+RegisterAX, %si
        movb    $RegisterBlockWords - 1, %cl    /* CH: 0 from the copy in, kept by Wake */
        rep movsw
        jmp     6f
8:      popw    %ax
        pushw   $0                      /* AX = 0: it cannot wake now */
6:      popw    %ax
        popw    %bx
        popw    %cx
        popw    %dx
        popw    %si
        popw    %di
        popw    %bp
        popw    %ds
        popw    %es
        iret
9:      ljmp    *%cs:Old2F

/* While awake: Ctrl-Break and Ctrl-C are ignored, a critical error fails
   the DOS call (AL = 3), so that no prompt breaks into the pop-up. */
        .globl IgnoreInterrupt, FailCriticalError
IgnoreInterrupt:
        iret
FailCriticalError:
        movb    $3, %al
        iret

/* ------------------------------------------------------------- helpers */
/* Proved by: e2e rowkeep_keys, rowkeep_rules, rowkeep_errors, rowkeep_busy. */

/* IsHotKey. In: AL = scan code. Out: ZF set when it is the hot key with the
   shift flags it asks for, and the program is installed and neither awake
   nor dormant (switching to or from its store counts as asleep).
   Modifies: AX, flags. Uses: the BIOS shift flags at 0040:0017; either
   Shift counts as both. (The bits that count never include bit 7, Insert.) */
IsHotKey:
        cmpb    %cs:KernelHotScan, %al
        jne     9f
        movb    %cs:KernelState, %al
        andb    $KernelStateResident|KernelStateAwake|KernelStateDormant, %al
        decb    %al                     /* ZF: KernelStateResident (1) alone */
        jnz     9f
        pushw   %ds
        pushw   $BiosDataSegment
        popw    %ds
        movb    BiosShiftFlags, %al
        popw    %ds
        testb   $0x03, %al
        jz      1f
        orb     $0x03, %al
1:      andb    %cs:KernelHotCare, %al
        cmpb    %cs:KernelHotState, %al
9:      ret

/* HotKeyPressed. In text modes the wake-up waits up to PendingTicks for a
   moment when DOS is free; in a graphics mode, where the pop-up could not
   be seen, the speaker beeps instead. Modifies: AX, flags. */
HotKeyPressed:
        call    TextMode
        movw    $HotKeyBeep, %ax
        jc      StartBeep
        movb    $PendingTicks, %cs:KernelPending
        ret

/* StartBeep. In: AX = the timer's divisor for the tone. One beep
   (KernelBeepOnce); StartSign: the sign already in KernelBeep. INT 08h
   plays it from the next tick on. Modifies: AX, flags. */
StartBeep:
        movb    $KernelBeepOnce, %cs:KernelBeep
StartSign:
        pushw   %ax
        movb    $0xB6, %al              /* timer 2, square wave */
        outb    %al, $0x43
        popw    %ax
        outb    %al, $0x42
        movb    %ah, %al
        outb    %al, $0x42
        ret

/* TextMode. Out: CF clear when the BIOS video mode is a text mode (0-3 or
   7). Modifies: AL, flags. */
TextMode:
        pushw   %ds
        pushw   $BiosDataSegment
        popw    %ds
        movb    BiosVideoMode, %al
        popw    %ds
        cmpb    $7, %al
        je      1f                      /* equal: CF clear */
        cmpb    $4, %al                 /* CF set below 4 ... */
        cmc                             /* ... clear there, set from 4 up */
1:      ret

/* CanWake. In: AL = the highest InDOS value allowed. Out: CF clear when
   the program sleeps (installed, not awake, going out or dormant), DOS is
   not busy (InDOS, critical error), no INT 10h or 13h runs, no
   print-screen runs, the screen is in a text mode and no hardware
   interrupt is in service. Modifies: AX, BX, ES, flags. */
CanWake:
        cmpb    $KernelStateResident, %cs:KernelState
        jne     7f
        lesw    %cs:KernelInDos, %bx
        cmpb    %al, %es:(%bx)
        ja      7f
        cmpb    $0, %es:-1(%bx)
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
        negb    %ah                     /* CF set when one is in service */
        ret
7:      stc
8:      ret

/* TryHotKeyWake. In: AL as for CanWake (TryHotKeyWakeOutsideDos: 0).
   Wakes the program for a pending hot key if it can. Modifies: AX, flags.
   Calls: CanWake, then goes on into Wake, whose return is ours. */
TryHotKeyWakeOutsideDos:
        movb    $0, %al                 /* InDOS must be 0 */
TryHotKeyWake:
        cmpb    $0, %cs:KernelPending
        je      8b
        pushw   %bx
        pushw   %es
        call    CanWake
        popw    %es
        popw    %bx
        jc      8b
        movb    $KernelWokeByHotKey, %al
        /* on into Wake */

/* ------------------------------------------------------ the switch */
/* Proved by: e2e rowkeep, rowkeep_soak, rowkeep_copy_soak, rowkeep_dos_call, rowkeep_errors. */

/* Wake. In: AL = how the program wakes. Called from a handler, interrupts
   off. Saves the interrupted program's registers on its stack, takes over
   DOS (the PSP, the extended error, the Ctrl-Break and critical-error
   vectors; the program sets its DTA itself), brings the program in and
   returns into it where it last slept. When the program sleeps again,
   returns here with everything as it was. When the program cannot be
   brought in, returns with the AX word of RegisterBlock 0 (the answer a
   multiplex caller then gets, and no second-start request for a later
   wake-up to find) and two short tones starting: the refusal's sign.
   While it switches, an Alt-A is held; the wake-up, done or refused,
   answers it, so that a slow or failing swap-in leaves none queued and
   none pending. Out: every register kept, GS too, though nothing of ours
   sets it: a DOS call that raised a critical error can give it back
   changed (FreeDOS's INT 24h frame lands where its entry kept the caller's
   FS and GS, so the call returns its own code segment in GS), and DOS's
   own code that waits in its idle call (INT 28h) holds a far pointer in
   GS across it.
   The extended error is kept as the DOS parameter list that AX=5D0Ah
   takes, pushed at the top of the kernel's stack, which nothing else uses
   while the program is awake. */
Wake:
        pushal
        pushw   %ds
        pushw   %es
        pushw   %fs
        pushw   %gs
        movw    %cs, %bx
        movw    %bx, %ds
        movw    %sp, ForegroundStack
        movw    %ss, ForegroundStack+2
        movw    %bx, %ss
        movw    $KernelStackTop, %sp
        movb    %al, KernelWokenBy
        cld
        orb     $KernelStateGoingOut, KernelState  /* switching: an Alt-A is held */
        sti
        movb    $0x51, %ah              /* the interrupted program's PSP */
        int     $0x21
        movw    %bx, KernelInterruptedPsp
        movw    %cs, %bx                /* ours */
        movb    $0x50, %ah
        int     $0x21
        movb    $0x59, %ah              /* destroys CL, DX, SI, DI, BP, DS, ES */
        xorw    %bx, %bx
        pushw   %bx                     /* program ID, computer ID, reserved */
        pushw   %bx
        pushw   %bx
        int     $0x21
        pushw   %es
        pushw   %ds
        pushw   %di
        pushw   %si
        pushw   %dx
        pushw   %cx
        pushw   %bx
        pushw   %ax
        pushw   %cs
        popw    %ds
        call    ExchangeAwakeVectors    /* our vectors in; ES = CS */
        call    SwapIn
        jnc     1f
        call    GiveBackDos
        andw    $0, RegisterBlock+2
        movb    $KernelBeepTwice, KernelBeep
        movw    $RefusalTone, %ax
        call    StartSign
        stc
1:      cli                             /* this wake-up, done or refused, */
        movb    $0, KernelPending       /* answers the presses made during it */
        jc      BackToForeground
        xorb    $KernelStateAwake|KernelStateGoingOut, KernelState
        sti
        movw    KernelPlace, %ax        /* into the program: the segment */
        subw    $__kernel_paragraphs, %ax   /* its offsets are linked for */
        movw    %ax, %ss
        movw    ProgramStack, %sp
        movw    %ax, %ds
        movw    %ax, %es
        popw    %bx                     /* its far return frame, now */
        popw    %cx                     /* pointing where it runs */
        pushw   %ax
        pushw   %bx
        lretw

/* ------------------------------------------------- the program's entries */
/* Proved by: e2e rowkeep_removal, rowkeep_keys, rowkeep_saved. */
/* (Beside Wake, whose refusal goes back through BackToForeground.) */

/* KernelSleepEntry and KernelLeaveEntry (see kernel_contract.h), on the
   kernel's own stack and data from their first steps.
   The sleep gives control back to the interrupted program. The program
   has marked itself going out (not awake) before it wrote its image; until
   the interrupted program runs, an Alt-A is held for the next wake-up and
   no wake-up happens.
   The end gives back what the program borrowed and the store, then frees
   its memory, while our PSP is current. */
        .globl KernelSleepEntry, KernelLeaveEntry
KernelSleepEntry:
        clc                             /* CF clear: the sleep */
        .byte   0xB0                    /* (movb $0xF9, %al: skips the stc) */
KernelLeaveEntry:
        stc                             /* CF set: the end */
        movw    %cs, %bx
        movw    %bx, %ss                /* no interrupt before the next one */
        movw    $ErrorList, %sp         /* under the extended error */
        movw    %bx, %ds
        pushfw                          /* which one, kept across SwapOut */
        call    SwapOut
        popfw
        jnc     3f
        call    ReleaseStore
        pushw   %cs                     /* our PSP */
        popw    %es
        movb    $0x49, %ah
        int     $0x21
3:      call    GiveBackDos

/* Back to the interrupted program: its stack and registers, and a near
   return into the handler that woke the program. */
BackToForeground:                       /* DS = CS */
        cli
        andb    $~(KernelStateAwake|KernelStateGoingOut), KernelState
        lssw    ForegroundStack, %sp
        popw    %gs
        popw    %fs
        popw    %es
        popw    %ds
        popal
        ret

/* ExchangeAwakeVectors. DS = CS. Swaps the Ctrl-Break, Ctrl-C and
   critical-error vectors with AwakeVectors. Modifies: EAX, BX, CX, SI,
   ES. */
ExchangeAwakeVectors:
        pushw   $0
        popw    %es
        movw    $AwakeVectors, %si
        movw    $KernelAwakeVectorCount, %cx
        cli
1:      lodsb
        cbtw                            /* the vectors are below 80h */
        xchgw   %ax, %bx
        shlw    $2, %bx
        lodsl                           /* the far pointer beside the vector byte */
        xchgl   %eax, %es:(%bx)
        movl    %eax, -4(%si)
        loop    1b
        sti
        ret

/* GiveBackDos. DS = CS. The reverse of the take-over in Wake; the
   extended error goes back last, so that no later call can change it.
   Modifies: everything but the segments. */
GiveBackDos:
        call    ExchangeAwakeVectors
        movw    KernelInterruptedPsp, %bx
        movb    $0x50, %ah
        int     $0x21
        movw    $0x5D0A, %ax
        movw    $ErrorList, %dx
        int     $0x21
        ret

/* ------------------------------------------------ where the program runs */
/* Proved by: e2e rowkeep_place, rowkeep_bochs; size_report (the bytes resident per store). */

/* RegionFree. In: DX = a paragraph. Out: CF clear when no interrupt
   vector that can run while the program is awake points into the
   __swap_paragraphs from DX on, so that no handler's code is overwritten
   while it may be called. All count, the processor's exceptions too
   (a handler may divide by zero, a debugger's breakpoints may lie in one,
   an emulator may take 06h or 07h), but INT 22h, the foreground's way back
   at its end, and INT 30h and 31h, whose bytes are no vectors but DOS's
   far jump for CP/M-style calls. Modifies: AX, BX, CX, SI. */
RegionFree:
        pushw   %ds
        xorw    %si, %si
        movw    %si, %ds
        movw    $256, %cx
1:      lodsw                           /* offset, then segment */
        movw    %ax, %bx
        lodsw
        shrw    $4, %bx
        addw    %bx, %ax                /* the paragraph the vector points into */
        jc      2f                      /* above 1 MB */
        leaw    -(0x30 * 4 + 4)(%si), %bx   /* SI is past the vector now */
        cmpw    $4, %bx                 /* INT 30h, 31h */
        jbe     2f
        cmpw    $(0x22 - 0x30) * 4, %bx /* INT 22h (a short immediate) */
        je      2f
        subw    %dx, %ax
        cmpw    $__swap_paragraphs, %ax
        jb      9f                      /* inside: CF set */
2:      loop    1b
        clc
9:      popw    %ds
        ret
/* RegionFree's address, for the place rule (which runs where it was not
   linked: a relative call from there would miss). */
RegionFreeAt:   .word   RegionFree


/* StoreEntries. The first bytes of each store: its SwapOut and its
   ReleaseStore as short jumps (the common part calls the slot's first and
   third byte), then its SwapIn (the fifth).
   SwapIn. DS = CS, our PSP current, our critical-error handler in.
     Brings the program in at KernelPlace (see the invariants; with the
     swap file it chooses the place first). Out: CF set when it cannot;
     all memory is then as before. Modifies: AX, BX, CX, DX, SI, DI, BP,
     ES, FS.
   SwapOut. DS = CS, our PSP current. Gives back what the program
     borrowed: the frozen program's EMS mapping, its bytes, or the block
     from DOS. (The program has already written back its image.)
     Modifies: AX, BX, CX, DX, ES.
   ReleaseStore. The end, after SwapOut: frees the EMS pages or deletes
     the swap file. */
        .macro StoreEntries swapOut, release
        .byte   0xEB, \swapOut - . - 1
        .byte   0xEB, \release - . - 1
        .endm
/* StoresReach, at a store's end: its entries for com.ld, which asserts
   that the two short jumps reach their targets. */
        .macro StoresReach swapIn, swapOut, release
        .globl \swapIn, \swapOut, \release
        .endm

/* The end of the common part: the store in use is linked from here on. */
        .globl KernelTop
KernelTop:                              /* the layout checks that it is the slot's start */


/* ------------------------------------------------- the store: whole */
/* Proved by: tests/unit/resident_test.cpp; size_report (WHOLE.COM). */
/* It stays where it was loaded: nothing to bring in or give back. */
        .section .kernel.store.whole, "ax", @progbits
        ret                             /* SwapOut */
        nop
        ret                             /* ReleaseStore */
        nop
        clc                             /* SwapIn: it is where it was */
        ret

/* ------------------------------------------------- the store: EMS */
/* Proved by: e2e rowkeep_swap, rowkeep_place, rowkeep_keys; size_report. */
/* The program lives in EMS pages and runs in the page frame, mapped in:
   nothing of anybody else's is copied. */
        .section .kernel.store.ems, "ax", @progbits
        StoreEntries UnmapImage, EmsRelease
EmsSwapIn:
        movw    KernelPlace, %dx        /* the page frame; before our pages */
        call    RegionFree              /* are in: a handler there may run */
        jnc     MapImage                /* at any tick */
        ret

/* EmsRelease. The pages back to the manager. */
EmsRelease:
        movb    $0x45, %ah
        jmp     Ems

/* MapImage. The frozen program's EMS mapping saved, our pages mapped into
   the first physical pages of the frame. Out: CF set when the manager
   refuses; the mapping is then the frozen program's. UnmapImage (the
   SwapOut) puts its mapping back. Modify: AX, BX, DX. */
MapImage:
        movb    $0x47, %ah
        call    Ems
        jc      9f
        movw    $__ems_pages, %bx       /* logical page n to physical page n, */
1:      decw    %bx                     /* the last first; DEC keeps CF (clear */
        js      9f                      /* after each page), so no LOOP counter */
        movb    %bl, %al
        movb    $0x44, %ah
        call    Ems
        jnc     1b
        call    UnmapImage
        stc
9:      ret
UnmapImage:
        movb    $0x48, %ah
/* Ems. In: AH = function. Calls the manager for our handle.
   Out: CF set unless it answers AH = 0. Modifies: AX, DX. */
Ems:
        movw    KernelStoreHandle, %dx
        int     $0x67
        negb    %ah                     /* CF set unless AH was 0 */
        ret
        StoresReach EmsSwapIn, UnmapImage, EmsRelease

/* ------------------------------------------------- the store: swap file */
/* Proved by: e2e rowkeep_swap, rowkeep_place, rowkeep_slow_wake, rowkeep_keys, rowkeep_removal; size_report. */
/* The program lives in the file's first slot and runs where the place
   rule puts it; the frozen program's bytes there go to the second slot. */
        .section .kernel.store.file, "ax", @progbits
        StoreEntries FileSwapOut, FileRelease
FileSwapIn:
        call    FilePlace + ChooseOffset
        jc      9f
        call    OpenSwap
        jc      6f
        movb    $0x40, %ah              /* the frozen program's bytes to slot 1 */
        call    ForegroundTransfer
        jc      5f
        movb    $0x3F, %ah              /* the image from slot 0 */
        xorw    %dx, %dx
        call    FileTransfer
        jnc     5f
        call    ForegroundBack
        stc
5:      call    CloseSwap
        jnc     9f
6:      call    FilePlace               /* GiveBackPlace */
        stc
9:      ret

FileSwapOut:
        call    FilePlace               /* GiveBackPlace */
        cmpb    $BorrowForeground, KernelBorrow
        jne     9f
        call    OpenSwap
        jc      9f
        call    ForegroundBack
        jmp     CloseSwap
9:      ret

/* FileRelease. The file deleted, hidden as it is. */
FileRelease:
        movb    $0x41, %ah
        movw    $KernelSwapPath, %dx
        int     $0x21
        ret

/* ForegroundBack. The frozen program's bytes back from slot 1 where the
   program borrowed them; ForegroundTransfer: AH = 40h, to slot 1 (3Fh:
   back). In: BX = the open swap file. Out: CF set when they could not
   move; clear, with nothing moved, when the program runs elsewhere. */
ForegroundBack:
        movb    $0x3F, %ah
ForegroundTransfer:
        testb   $BorrowForeground, KernelBorrow     /* CF clear */
        jz      9b
        movw    $__swap_bytes, %dx
/* FileTransfer. In: AH = 3Fh (read) or 40h (write), BX = the open swap
   file, DX = the offset in it. All of the program's bytes at KernelPlace,
   or CF set. Modifies: AX, CX, DX. */
FileTransfer:
        pushw   %ax
        movw    $0x4200, %ax
        xorw    %cx, %cx
        int     $0x21
        popw    %ax
        jc      9f
        movw    $__swap_bytes, %cx
        pushw   %ds
        movw    KernelPlace, %ds
        xorw    %dx, %dx
        int     $0x21
        popw    %ds
        jc      9f
        cmpw    %cx, %ax                /* short: CF set */
9:      ret

/* OpenSwap, CloseSwap: the swap file, its handle in BX until it is
   closed (DOS keeps BX through the seeks and transfers between; CloseSwap
   keeps CF). A file shorter than its two slots (cut by hand) is not
   opened (CF): a write to the second slot would lengthen it, and a read
   of the first then bring in bytes nobody wrote as the image. */
OpenSwap:
        movw    $0x3D02, %ax
        movw    $KernelSwapPath, %dx
        int     $0x21
        xchgw   %ax, %bx
        jc      9f
        movw    $0x4202, %ax            /* its length, in DX:AX */
        xorw    %cx, %cx
        cwtd                            /* DX = 0 */
        int     $0x21
        subw    $__swap_file_bytes, %ax
        sbbw    $0, %dx                 /* CF: shorter */
        jc      CloseSwap
9:      ret
CloseSwap:
        pushfw
        movb    $0x3E, %ah
        int     $0x21
        popfw
        ret
        StoresReach FileSwapIn, FileSwapOut, FileRelease
        .globl FilePlace
FilePlace:                              /* the place rule is copied here */



/* ------------------------------------------------- the store: XMS */
/* Proved by: e2e rowkeep_xms, rowkeep_place; size_report. */
/* The program lives in an XMS block, the image at 0 and the frozen
   program's bytes at __swap_bytes, and runs where the place rule puts it,
   as with the swap file; nothing touches a disk. */
        .section .kernel.store.xms, "ax", @progbits
        StoreEntries XmsSwapOut, XmsRelease
XmsSwapIn:
        call    XmsPlace + ChooseOffset
        jc      9f
        cmpb    $BorrowForeground, KernelBorrow
        jne     1f
        movw    $__swap_bytes, %bx      /* the frozen program's bytes to slot 1 */
        stc
        call    XmsTransfer
        jc      9f                      /* nothing moved, nothing borrowed */
1:      xorw    %bx, %bx                /* the image from slot 0 (CF clear) */
        call    XmsTransfer
        jnc     9f
        call    XmsSwapOut              /* the frozen bytes back, or the block */
        stc
9:      ret

/* XmsRelease. The block back to the driver. */
XmsRelease:
        movb    $0x0A, %ah
        movw    KernelStoreHandle, %dx
        jmp     XmsCall

XmsSwapOut:
        call    XmsPlace                /* GiveBackPlace */
        cmpb    $BorrowForeground, KernelBorrow
        jne     9b
        movw    $__swap_bytes, %bx      /* the frozen program's bytes back */
        clc
/* XmsTransfer. In: BX = the offset in the block (0: the image,
   __swap_bytes: the frozen bytes); CF set: from KernelPlace into the
   block, clear: from the block to KernelPlace. All __swap_bytes of them,
   or CF set. Modifies: AX, BX, CX, DX, SI, DI, ES. */
XmsTransfer:
        pushw   %cs
        popw    %es
        movw    $XmsMove + 4, %di       /* the source's handle and offset, */
        jnc     1f                      /* then the target's */
        call    PlaceEnd
        call    BlockEnd
        jmp     2f
1:      call    BlockEnd
        call    PlaceEnd
2:      movb    $0x0B, %ah
/* XmsCall. In: AH = the driver's function, DX as it takes it (0Bh: the
   move is XmsMove). DS = CS, interrupts on.
   The driver runs with 256 bytes of stack, SS:SP at 0102h of our segment,
   over the PSP's first bytes and the kernel's own stack. The kernel's
   bytes in use there (its frames, the extended error, the interrupted
   program's SS:SP) go aside to XmsFrames and come back after; of the
   PSP's, DOS reads none while our PSP is not current, and the program puts
   them back at each wake-up before it calls DOS.
   Out: CF clear when the driver answered AX = 1. Modifies: AX, BX, CX,
   SI, DI, ES. */
XmsCall:
        pushw   %cs
        popw    %es
        movw    %sp, %si                /* the kernel's frames aside */
        movw    %si, %bx
        movw    $XmsFrames, %di
        movw    $XmsFrameBytes / 2, %cx
        rep movsw
        movw    $XmsDriverStack, %sp
        pushw   %bx                     /* the kernel's SP, above the driver's */
        movw    $XmsMove, %si
        lcall   *XmsEntry               /* through the entry, as every caller */
        cli                             /* no interrupt on the kernel's */
        pushw   %cs                     /* stack until its bytes are back */
        popw    %ds
        pushw   %cs
        popw    %es
        popw    %di
        movw    %di, %sp
        movw    $XmsFrames, %si
        movw    $XmsFrameBytes / 2, %cx
        cld
        rep movsw
        sti
        cmpb    $1, %al                 /* CF: 0, refused */
        ret
BlockEnd:                               /* our handle, offset BX */
        movw    KernelStoreHandle, %ax
        stosw
        xchgw   %ax, %bx
        stosw
        xorw    %ax, %ax
        stosw
        ret
PlaceEnd:                               /* handle 0: KernelPlace:0000 */
        xorw    %ax, %ax
        stosw
        stosw
        movw    KernelPlace, %ax
        stosw
        ret

/* XmsHook. The driver's entry jumps here: the installation wrote our far
   jump over the first five bytes of the last hook in its chain, as XMS
   hookers do, and XmsNext is where that code's own short jump led; a
   later hooker writes its far jump over our first five bytes in turn.
   Every call in progress counts in KernelBiosBusy, so that no wake-up
   enters the driver while the interrupted program is inside it. Every
   register and the flags as the driver leaves them. */
        .globl XmsHook, XmsNext, XmsEntry
XmsHook:
        .byte   0xEB, 0x03, 0x90, 0x90, 0x90    /* jmp short over three NOPs */
        incb    %cs:KernelBiosBusy
        lcall   *%cs:XmsNext
        pushfw
        decb    %cs:KernelBiosBusy
        popfw
        lret
XmsNext:        .long 0                 /* the previous code of the chain */
XmsEntry:       .long 0                 /* the driver's entry (INT 2Fh AX=4310h) */
XmsMove:        .long __swap_bytes      /* the move: its length, then the */
        .fill   12, 1, 0                /* source's and target's handle, offset */
        StoresReach XmsSwapIn, XmsSwapOut, XmsRelease
        .globl XmsPlace
XmsPlace:                               /* the place rule is copied here, */
        /* then XmsFrames (__xms_frames, com.ld) */
        .set XmsFrames, __xms_frames
        .globl XmsFrameBytes
        .set XmsFrameBytes, 30
        .set XmsDriverStack, 0x102
        .if XmsDriverStack - 256 < 2
        .error "the XMS driver's stack reaches below the PSP"
        .endif
        /* The deepest the kernel calls the driver from: two near calls
           below the extended error, at a failed wake-up's SwapOut or at a
           sleep's (after its flags). */
        .if KernelStackTop + 4 > 0x100 || ErrorList - 2 * 2 < KernelStackTop + 4 - XmsFrameBytes
        .error "the kernel's bytes in use under the XMS driver's stack are more than XmsFrames keeps"
        .endif

/* ------------------------------------- the place rule (swap file, XMS) */
/* Proved by: e2e rowkeep_place, rowkeep_swap, rowkeep_xms. */
/* Copied after the chosen store's routines, where the label at that
   store's end (FilePlace, XmsPlace) says: it runs at an address it was
   not linked at, so it jumps only within itself and reaches the common
   part by absolute addresses alone (RegionFreeAt). A store calls its
   label for GiveBackPlace, and its label + ChooseOffset for ChoosePlace. */
        .section .kernel.store.place, "ax", @progbits
PlaceRule:
/* GiveBackPlace. The block allocated for the program back to DOS, while our
   PSP, its owner, is current. Modifies: AX, ES, flags. */
GiveBackPlace:
        cmpb    $BorrowBlock, KernelBorrow
        jne     9f
        movw    KernelPlace, %es
        movb    $0x49, %ah
        int     $0x21
9:      ret

/* ChoosePlace. Our PSP current. Where the program may run while awake
   with the swap file and XMS: first a block DOS allocates (free memory); else the
   highest block of the memory chain that a frozen program owns (the
   interrupted one or one of its parents: they wait for their child to
   end; past a command shell, which is its own parent, the program that
   started it, as an editor its shell-out: the shell's previous PSP, which
   DOS sets at EXEC and shells leave alone), from its start, above the first 64 KB of a program's own block
   and above the 64 KB from the stack the interrupted program ran on when
   that lies in the block; never where a vector points. The frozen
   program's bytes there are saved. DOS's blocks, free ones and those of resident programs are
   nobody's frozen memory; ours holds the kernel alone, too small.
   Out: KernelPlace, KernelBorrow; CF set when no place is safe.
   Uses: DOS's list of lists (its first memory control block), the memory
   control blocks. Modifies: AX, BX, CX, DX, SI, DI, BP, ES, FS. */
ChoosePlace:
        movw    $0x4800 + BorrowBlock, %ax      /* AH: allocate */
        movb    %al, KernelBorrow
        movw    $__swap_paragraphs, %bx
        int     $0x21
        jc      1f
        movw    %ax, KernelPlace
        xchgw   %ax, %dx
        call    *RegionFreeAt
        jnc     9f
        call    GiveBackPlace
1:      incb    KernelBorrow            /* BorrowForeground */
        movb    $0x52, %ah
        int     $0x21
        movw    %es:-2(%bx), %ax        /* the first memory control block */
        xorw    %di, %di                /* no place yet */
2:      movw    %ax, %fs
        incw    %ax
        movw    %ax, %dx                /* the block */
        addw    %fs:McbSize, %ax
        xchgw   %ax, %bp                /* its end, the next block's header */
        movw    %fs:McbOwner, %ax       /* a frozen program's: the interrupted */
        cmpw    $9, %ax                 /* one or a parent (each PSP's word */
        jb      6f                      /* 16h) up to the first that is its */
        movw    KernelInterruptedPsp, %bx   /* own parent (a command shell */
        movw    $16, %cx                /* makes itself so); 0 (free) and 8 */
7:      cmpw    %bx, %ax                /* (DOS) are nobody's; 16 at most */
        je      8f
        movw    %bx, %es
        movw    %bx, %si
        movw    %es:PspParent, %bx
        cmpw    %bx, %si
        loopne  7b
        jne     6f
        cmpw    %es:PspPrevious+2, %ax  /* past the shell, the program that */
        jne     6f                      /* started it (a shell-out) */
8:      movw    %bp, %bx
        movw    ForegroundStack+2, %si
        cmpw    %dx, %si                /* the stack in it: 64 KB above that */
        jb      3f
        cmpw    %bx, %si
        jae     3f
        xchgw   %ax, %si                /* from the stack on, as though */
        movw    %ax, %dx                /* its own block's PSP */
3:      cmpw    %dx, %ax                /* a program's own: 64 KB above its PSP */
        jne     5f
4:      addb    $0x10, %dh
        jc      6f
5:      subw    $__swap_paragraphs, %bx
        jc      6f
        cmpw    %dx, %bx
        jb      6f                      /* it does not fit */
        call    *RegionFreeAt
        jc      6f
        movw    %dx, %di                /* the highest so far */
6:      xchgw   %ax, %bp                /* (BP is set again from AX) */
        cmpb    $'Z', %fs:0
        jne     2b
        movw    %di, KernelPlace
        cmpw    $1, %di                 /* none: CF set */
9:      ret

PlaceRuleEnd:
        .set ChooseOffset, ChoosePlace - PlaceRule
        .set PlaceRuleBytes, PlaceRuleEnd - PlaceRule

        .section .note.GNU-stack, "", @progbits
