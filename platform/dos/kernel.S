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
     runs on a stack of its own in the PSP's unused tail (the FCBs and the
     command line, 5Ch-FFh), with interrupts enabled while it calls DOS.
   - With a swap store, the region from __kernel_end to __image_end (the
     program) belongs to DOS while the program sleeps. A wake-up borrows it:
     the foreground's bytes there go to the store, the image comes back;
     the sleep does the reverse. The store holds the image at slot 0 and
     the foreground's bytes at slot 1 (EMS: two halves of the page frame;
     the file: offsets 0 and __swap_bytes, both written at installation so
     that later writes never need a new cluster).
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
        /* The PSP's unused tail, 5Ch-FFh (its FCBs and command line): */
        .set ErrorList, 0x5C            /* a DOS parameter list for AX=5D0Ah, 11 words */
        .set KernelStackTop, 0x100      /* the kernel's stack, down to 72h */
        .set SwapEms, 1                 /* KernelSwapMode: the image in expanded memory */
        .set SwapFile, 2                /* ... in the swap file; 0: it stays whole */
        .set EmsForegroundSlot, 0x8000  /* the page frame: image at 0, the foreground's bytes here */

        /* DOS and BIOS places */
        .set BiosData, 0x0040
        .set BiosShiftFlags, 0x17
        .set BiosVideoMode, 0x49
        .set PrintScreenSegment, 0x0050 /* byte 0 is 1 while print-screen runs */

/* ------------------------------------------------------------------ data */

        .globl RegisterBlock
RegisterBlock:                          /* Flags, AX, BX, CX, DX, SI, DI, BP, DS, ES */
        .fill 10, 2, 0

        .globl KernelState, KernelWokenBy
        .globl KernelHotScan, KernelHotCare, KernelHotState
        .globl KernelMuxId, KernelMuxFunction
        .globl KernelInDos, KernelDta
        .globl KernelPsp, KernelInterruptedPsp, ProgramStack
KernelState:            .byte 0
KernelWokenBy:          .byte 0
KernelPending:          .byte 0         /* ticks a hot key still waits, or a beep sounds */
KernelBiosBusy:         .byte 0         /* INT 10h and INT 13h in progress */
KernelHotScan:          .byte 0
KernelHotCare:          .byte 0         /* shift-flag bits that count */
KernelHotState:         .byte 0         /* their value */
KernelMuxId:            .word 0
KernelMuxFunction:      .word 0
KernelInDos:            .long 0         /* from INT 21h AH=34h; the critical-error flag is the byte before */
KernelDta:              .word 0         /* the program's own, while it is awake */
KernelPsp:              .word 0
KernelInterruptedPsp:   .word 0
InterruptedDta:         .long 0
ForegroundStack:        .word 0, 0      /* SP, SS of the interrupted program */
ProgramStack:           .word 0         /* SP of the program while it sleeps */
        .globl KernelSwapMode, KernelEmsHandle, KernelEmsFrame, KernelSwapPath
KernelSwapMode:         .byte 0
SwapHandle:             .word 0         /* the swap file while it is open */
KernelEmsHandle:        .word 0
KernelEmsFrame:         .word 0         /* segment of the EMS page frame */
KernelSwapPath:         .fill 14, 1, 0  /* "D:\MOLDEX.SWP" */

/* The previous handlers of the vectors the kernel takes, which its
   handlers chain to (INT 09h only where the BIOS has no keyboard
   intercept, INT 15h only where it has). The program hooks and unhooks. */
        .globl Old08, Old09, Old10, Old13, Old15, Old28, Old2F
        .globl Int08, Int09, Int10, Int13, Int15, Int28, Int2F
Old08:  .long 0
Old09:  .long 0
Old10:  .long 0
Old13:  .long 0
Old15:  .long 0
Old28:  .long 0
Old2F:  .long 0

/* Ctrl-Break, Ctrl-C and critical errors while awake: the vector and a
   far pointer that is exchanged with it at each wake-up and sleep, so that
   it holds ours (its segment set at installation) while the program
   sleeps and the interrupted program's while it is awake. */
        .globl AwakeVectors
AwakeVectors:
        .byte 0x1B
        .word IgnoreInterrupt, 0
        .byte 0x23
        .word IgnoreInterrupt, 0
        .byte 0x24
        .word FailCriticalError, 0
        .set AwakeVectorCount, 3
        .set AwakeVectorSize, 5

/* ------------------------------------------------------ hardware hooks */

/* INT 08h, the timer tick.
   In: nothing. Out: nothing; every register kept.
   Chains first, so that the tick is counted and the EOI has gone out before
   anything here runs; then counts down a pending hot key (or a beep,
   which ends with the count) and wakes the program for the hot key when
   DOS and the BIOS are free.
   Calls: the previous INT 08h, TryHotKeyWake. */
Int08:
        pushfw
        lcall   *%cs:Old08
        pushw   %ax
        cmpb    $0, %cs:KernelPending
        je      2f
        decb    %cs:KernelPending
        jnz     1f
        inb     $0x61, %al              /* the last tick: a beep ends */
        andb    $0xFC, %al              /* speaker off */
        outb    %al, $0x61
1:      movb    $0, %al                 /* InDOS must be 0 */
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
        orb     $0x80, %al
        outb    %al, $0x61
        andb    $0x7F, %al
        outb    %al, $0x61
        movb    $0x20, %al              /* end of interrupt */
        outb    %al, $0x20
        popw    %ax
        iret
1:      popw    %ax
        ljmp    *%cs:Old09

/* INT 10h and INT 13h: counted while they run, so that no wake-up breaks
   into the video or disk BIOS. The service runs with the caller's flags
   (its interrupt flag above all), and the caller gets the flags the BIOS
   returns (CF is INT 13h's result). Modifies: what the BIOS modifies. */
Int10:
        incb    %cs:KernelBiosBusy
        call    LoadCallersFlags
        pushfw
        lcall   *%cs:Old10
        jmp     1f
Int13:
        incb    %cs:KernelBiosBusy
        call    LoadCallersFlags
        pushfw
        lcall   *%cs:Old13
1:      pushfw
        decb    %cs:KernelBiosBusy
        popfw
        lret    $2

/* LoadCallersFlags. Called first thing in a handler: the flags of its INT
   frame become the flags (with the caller's interrupt flag). */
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
        stosw
        movw    $9, %cx
        cld
        rep movsw
        movb    $WokenByMultiplex, %al
        call    Wake                    /* a wake-up that fails leaves AX = 0 in the block */
        movw    %sp, %di                /* the block as it now stands, back */
        pushw   %ss
        popw    %es
        pushw   %cs
        popw    %ds
        movw    $RegisterBlock+2, %si
        movw    $9, %cx
        rep movsw
        jmp     6f
8:      popw    %ax
        xorw    %ax, %ax                /* AX = 0: it cannot wake now */
        pushw   %ax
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
        movb    $PendingTicks, %ah
        jnc     2f
        movb    $0xB6, %al              /* timer 2, square wave */
        outb    %al, $0x43
        movb    $0x4C, %al              /* 1193182 / 054Ch: 880 Hz */
        outb    %al, $0x42
        movb    $0x05, %al
        outb    %al, $0x42
        inb     $0x61, %al
        orb     $0x03, %al              /* speaker on, gated by timer 2 */
        outb    %al, $0x61
        movb    $BeepTicks, %ah         /* no wake-up in a graphics mode */
2:      movb    %ah, %cs:KernelPending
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
   DOS is not busy (InDOS, critical error), no INT 10h or 13h runs (nor a
   sleep: it counts as one), no print-screen runs, the screen is in a text
   mode and no hardware interrupt is in service. It does not look at the
   state: a hot key is only taken while the program sleeps, and every
   wake-up clears it. Modifies: AX, flags. */
CanWake:
        pushw   %bx
        pushw   %es
        movb    %al, %ah
        lesw    %cs:KernelInDos, %bx
        cmpb    %ah, %es:(%bx)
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
        movb    $WokenByHotKey, %al
        call    Wake
1:      ret

/* ------------------------------------------------------ the switch */

/* Wake. In: AL = how the program wakes. Called from a handler, interrupts
   off. Saves the interrupted
   program's registers on its stack, takes over DOS (PSP, DTA, extended
   error, the Ctrl-Break and critical-error vectors) and returns into the
   program where it last slept, with KernelWokenBy in EAX. When the program
   sleeps again, returns here with everything as it was. When the image
   cannot be brought in, returns at once with the AX word of RegisterBlock
   0: the answer a multiplex caller then gets, and no second-start request
   for a later wake-up to find. Out: every register kept. */
Wake:
        movb    %al, %cs:KernelWokenBy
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
        movb    $0, KernelPending       /* no hot key waits while awake */
        sti
        call    TakeOverDos
        call    SwapIn
        jnc     1f
        call    GiveBackDos
        movw    $0, RegisterBlock+2
        jmp     BackToForeground
1:      cli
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
        movw    KernelDta, %dx
        movb    $0x1A, %ah
        int     $0x21
        movb    $0x59, %ah              /* destroys CL, DX, SI, DI, BP, DS, ES */
        xorw    %bx, %bx
        int     $0x21
        pushw   %cs
        popw    %ds
        movw    %ax, ErrorList
        movw    %bx, ErrorList+2
        movw    %cx, ErrorList+4
        movw    %di, ErrorList+10
        movw    %es, ErrorList+14
        /* falls through: our vectors in */

/* ExchangeAwakeVectors. DS = CS. Swaps the Ctrl-Break, Ctrl-C and
   critical-error vectors with AwakeVectors. Out: ES = CS.
   Modifies: EAX, BX, CX, SI. */
ExchangeAwakeVectors:
        xorw    %ax, %ax
        movw    %ax, %es
        movw    $AwakeVectors, %si
        movw    $AwakeVectorCount, %cx
        cli
1:      movzbw  (%si), %bx
        shlw    $2, %bx
        movl    %es:(%bx), %eax
        xchgl   %eax, 1(%si)
        movl    %eax, %es:(%bx)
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
        call    ExchangeAwakeVectors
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

/* ------------------------------------------------------- the swap store */

/* SwapIn. DS = ES = CS, our PSP current, our critical-error handler in.
   Borrows the region for the program: the foreground's bytes to slot 1,
   the image from slot 0. Out: CF set when it cannot; the region is then
   as the foreground left it. Modifies: AX, BX, CX, DX, SI, DI. */
SwapIn:
        cmpb    $0, KernelSwapMode      /* whole: equal, CF clear */
        je      9f
        call    RegionFree
        jc      9f
        call    StoreBegin
        jc      9f
        movb    $1, %al
        call    RegionToStore
        jc      8f
        movb    $0, %al
        call    RegionFromStore
        jnc     8f
        movb    $1, %al                 /* no image: the foreground's bytes back */
        call    RegionFromStore
        stc
8:      pushfw
        call    StoreEnd
        popfw
9:      ret

/* SwapOut. In: AL = 1 to keep the image (a sleep), 0 to drop it (the end).
   DS = ES = CS, our PSP current. Gives the region back to the foreground.
   When the image cannot be kept, the program never wakes again.
   Modifies: AX, BX, CX, DX, SI, DI. */
SwapOut:
        cmpb    $0, KernelSwapMode
        je      9f
        pushw   %ax
        call    StoreBegin
        popw    %ax
        jc      7f
        testb   %al, %al                /* CF clear */
        jz      1f
        movb    $0, %al
        call    RegionToStore           /* CF: the image is lost */
1:      pushfw
        movb    $1, %al
        call    RegionFromStore
        call    StoreEnd
        popfw
        jnc     9f
7:      orb     $StateDormant, KernelState
9:      ret

/* RegionFree. Called with our Ctrl-Break, Ctrl-C and critical-error
   handlers in. Out: CF clear when no interrupt vector that can run while
   the program is awake points into the region, so that no handler of the
   foreground's is overwritten while it may be called. Those that cannot
   run then: INT 22h, the foreground's way back at its end, and the
   processor's exceptions 00h-07h but for print-screen (05h), which the
   program does not raise and which a C run-time hooks in most programs.
   (The region is the memory DOS gave the program at its start: RAM in
   DOS's memory chain by construction.) Modifies: AX, CX, DX, SI. */
RegionFree:
        pushw   %es
        xorw    %si, %si
        movw    %si, %es
        movw    %cs, %dx
        addw    $__kernel_paragraphs, %dx   /* the region's first paragraph */
        movw    $256, %cx
1:      cmpw    $0x22 * 4, %si
        je      2f
        cmpw    $0x08 * 4, %si
        jae     3f
        cmpw    $0x05 * 4, %si
        jne     2f
3:      movw    %es:(%si), %ax
        shrw    $4, %ax
        addw    %es:2(%si), %ax         /* the paragraph the vector points into */
        jc      2f                      /* above 1 MB */
        subw    %dx, %ax
        cmpw    $__swap_paragraphs, %ax
        jb      9f                      /* inside: CF set */
2:      addw    $4, %si
        loop    1b
        clc
9:      popw    %es
        ret

/* The store's operations. DS = ES = CS. Out: CF set on failure.
   StoreBegin opens it (EMS: the foreground's page mapping saved, our four
   pages mapped; the file: opened), StoreEnd closes it (keeping CF), and
   RegionToStore and RegionFromStore (AL = slot) copy the whole region.
   Modify: AX, BX, CX, DX, SI, DI. */
        .globl StoreBegin, StoreEnd, RegionToStore
StoreBegin:
        cmpb    $SwapEms, KernelSwapMode
        jne     3f
        movb    $0x47, %ah
        call    Ems
        jc      9f
        movw    $4, %cx
1:      movw    %cx, %bx
        decw    %bx                     /* logical page n to physical page n */
        movb    %bl, %al
        movb    $0x44, %ah
        call    Ems
        jc      2f
        loop    1b
        ret
2:      movb    $0x48, %ah
        call    Ems
        stc
        ret
3:      movw    $0x3D02, %ax
        movw    $KernelSwapPath, %dx
        int     $0x21
        movw    %ax, SwapHandle
9:      ret

StoreEnd:
        pushfw
        cmpb    $SwapEms, KernelSwapMode
        jne     1f
        movb    $0x48, %ah              /* the foreground's mapping back */
        call    Ems
        jmp     2f
1:      movb    $0x3E, %ah
        movw    SwapHandle, %bx
        int     $0x21
2:      popfw
        ret

RegionToStore:
        call    SlotOffset
        cmpb    $SwapEms, KernelSwapMode
        jne     1f
        movw    %dx, %di
        movw    $__kernel_end, %si
        movw    KernelEmsFrame, %es
        movw    $__swap_words, %cx
        rep movsw
        pushw   %cs
        popw    %es
        ret                             /* CF clear from SlotOffset */
1:      call    FileSeek
        jc      9f
        movb    $0x40, %ah
        call    FileRegion
        jc      9f
        movb    $0x68, %ah              /* commit: on the disk before the region changes */
        int     $0x21
        clc                             /* a DOS without commit has written it anyway */
9:      ret

RegionFromStore:
        call    SlotOffset
        cmpb    $SwapEms, KernelSwapMode
        jne     1f
        movw    %dx, %si
        movw    $__kernel_end, %di
        movw    $__swap_words, %cx
        pushw   %ds
        movw    KernelEmsFrame, %ds
        rep movsw
        popw    %ds
        ret
1:      call    FileSeek
        jc      9f
        movb    $0x3F, %ah
        jmp     FileRegion
9:      ret

/* SlotOffset. In: AL = slot. Out: DX = where the slot starts, in the page
   frame or in the file (slot 1 right after the image, which fits in half
   the frame); CF clear. */
SlotOffset:
        xorw    %dx, %dx
        testb   %al, %al
        jz      1f
        movw    $__swap_bytes, %dx
1:      ret                             /* CF clear from the test */

/* Ems. In: AH = function. Calls the manager for our handle.
   Out: CF set unless it answers AH = 0. Modifies: AX, DX. */
Ems:
        movw    KernelEmsHandle, %dx
        int     $0x67
        cmpb    $1, %ah
        cmc
        ret

/* FileSeek. In: DX = offset. Moves the swap file there. */
FileSeek:
        xorw    %cx, %cx
        movw    $0x4200, %ax
        movw    SwapHandle, %bx
        int     $0x21
        ret

/* FileRegion. In: AH = 3Fh (read) or 40h (write). The whole region, all of
   it or CF set. */
FileRegion:
        movw    SwapHandle, %bx
        movw    $__swap_bytes, %cx
        movw    $__kernel_end, %dx
        int     $0x21
        jc      9f
        cmpw    %cx, %ax                /* short: CF set */
9:      ret

/* ReleaseStore. The end: frees the EMS pages or deletes the swap file. */
ReleaseStore:
        cmpb    $SwapEms, KernelSwapMode
        jne     1f
        movb    $0x45, %ah
        jmp     Ems
1:      cmpb    $SwapFile, KernelSwapMode
        jne     9f
        movb    $0x41, %ah              /* hidden as it is */
        movw    $KernelSwapPath, %dx
        int     $0x21
9:      ret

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
        /* Asleep for the hot key from here on, so that an Alt-A pressed
           while the program goes out to its store waits for the next
           wake-up instead of reaching the foreground; no wake-up until the
           foreground runs again, though. */
        incb    KernelBiosBusy
        andb    $~StateAwake, KernelState
        sti
        movb    $1, %al
        call    SwapOut
        call    GiveBackDos
        cli
        decb    KernelBiosBusy
        jmp     BackToForeground

/* KernelLeave(remove in AL). Called by the program to end for good, with
   the hooked vectors already put back when it removes itself. Puts the
   foreground's bytes back and gives the store up, gives DOS back, then frees the program's memory (remove) or keeps only the kernel,
   which stays chained and never wakes the program again; returns to the
   interrupted program. */
        .globl KernelLeave
KernelLeave:
        cli
        movw    $KernelStackTop, %sp
        sti
        pushw   %ax
        movb    $0, %al                 /* the foreground's bytes back, the image dropped */
        call    SwapOut
        call    ReleaseStore
        call    GiveBackDos
        popw    %ax
        pushw   %cs                     /* our PSP */
        popw    %es
        testb   %al, %al
        jz      1f
        movb    $0x49, %ah              /* free the program's memory */
        int     $0x21
        jmp     2f
1:      orb     $StateDormant, KernelState
        movw    $__kernel_paragraphs, %bx
        movb    $0x4A, %ah              /* keep the kernel only */
        int     $0x21
2:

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
        ret

        .globl KernelTop
KernelTop:                              /* the layout checks that the kernel ends here */

        .section .note.GNU-stack, "", @progbits
