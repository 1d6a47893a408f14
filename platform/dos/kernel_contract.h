/* What the resident kernel (platform/dos/kernel.S) and the program above it
   (platform/dos/popup_kernel.cpp, platform/dos/residence.S) agree on. Both
   sides include this file: the assembly sees the constants, the C++ also
   the block's structure, checked against them.

   The kernel lies in its own segment, the PSP of the resident program, and
   never moves. The program (its code, data and stack, everything linked
   above __kernel_end) runs wherever the kernel puts it at each wake-up: in
   the EMS page frame, in free memory, or in a safe part of the frozen
   program's memory. Its segment is then chosen so that its own offsets
   stay what they were linked at, which leaves the kernel's offsets in that
   segment pointing at somebody else's memory. So the program reaches the
   kernel only through the kernel's segment: the hand-over block below at
   offset KernelHandOver, and the two entry points, jumped to far. */
#ifndef ROWKEEP_PLATFORM_DOS_KERNEL_CONTRACT_H
#define ROWKEEP_PLATFORM_DOS_KERNEL_CONTRACT_H

/* ---- state bits (HandOverState) ---- */
#define KernelStateResident 0x01   /* hooks in place, the program installed */
#define KernelStateAwake 0x02      /* the program runs */
#define KernelStateDormant 0x04    /* its image could not be kept: never wakes */
#define KernelStateGoingOut 0x08   /* switching: the program goes back to its store, or comes in */

/* ---- swap modes (HandOverSwapMode) ---- */
#define KernelSwapWhole 0   /* the program stays above the kernel */
#define KernelSwapEms 1     /* it lives in expanded memory, runs in the page frame */
#define KernelSwapFile 2    /* it lives in the swap file, runs in borrowed memory */
#define KernelSwapXms 3     /* it lives in an XMS block, runs in borrowed memory */

/* ---- how it woke (HandOverWokenBy, and EAX at the resume) ---- */
#define KernelWokeByHotKey 1
#define KernelWokeByMultiplex 2

/* ---- the hand-over block: byte offsets from KernelHandOver ----
   Written by the installation before the first sleep (the hot key, the
   multiplex id, the DOS flags, the store, the place in EMS and whole mode,
   the previous vectors, the awake vectors' segments); kept by the kernel
   from then on (the state, how it woke, the interrupted program's PSP, the
   place in swap-file mode). The program writes its stack before each
   sleep, marks the state going out before it writes its image back, and
   dormant when it could not keep it.
   Registers: a multiplex wake-up puts the caller's there and the caller
   gets them back at the next sleep; the program copies them to its
   RegisterBlock when it wakes and back before it sleeps. */
#define HandOverRegisters 0        /* 10 words: Flags, AX, BX, CX, DX, SI, DI, BP, DS, ES */
#define HandOverState 20           /* byte: state bits */
#define HandOverWokenBy 21         /* byte */
#define HandOverInterruptedPsp 22  /* word: current PSP when it woke */
#define HandOverPlace 24           /* word: the paragraph where the program's bytes lie while it runs */
#define HandOverProgramStack 26    /* word: its SP while it sleeps, at a far return frame */
#define HandOverHotScan 28         /* byte: the hot key's scan code */
#define HandOverHotCare 29         /* byte: the shift-flag bits that count */
#define HandOverHotState 30        /* byte: their value (either Shift standing for both) */
#define HandOverSwapMode 31        /* byte */
#define HandOverMuxId 32           /* word: INT 2Fh AX that wakes the program */
#define HandOverMuxFunction 34     /* word: ... with this DX */
#define HandOverInDos 36           /* far pointer: InDOS; the critical-error flag is the byte before */
#define HandOverStoreHandle 40     /* word: the EMS or XMS handle */
#define HandOverEmsFrame 42        /* word: segment of the page frame */
#define HandOverSwapPath 44        /* 14 bytes: "D:\MOLDEX.SWP", zero-terminated */
#define HandOverPrevious 58        /* a far pointer for each of KernelHookList, in its order */
#define HandOverAwakeVectors (HandOverPrevious + 4 * KernelPreviousCount) /* KernelAwakeList's */
#define HandOverSize (HandOverAwakeVectors + KernelAwakeVectorSize * KernelAwakeVectorCount)
/* The byte after the block, the kernel's own: the ticks a held hot key
   still waits for DOS (0: none). The program sets it, to
   KernelPendingTicks, only while it goes out. */
#define HandOverPending HandOverSize
#define KernelPendingTicks 18
/* The byte after that, the kernel's: the speaker's ticks still to play, a
   bit a tick from bit 0 (0 on, 1 off), 0 when no sign plays. The program
   starts a sign too (timer 2 at its tone, then this byte). */
#define HandOverBeep (HandOverPending + 1)
#define KernelBeepOnce 0x08        /* three ticks on: a beep */
#define KernelBeepTwice 0x24       /* two short tones: two ticks on, one off, two on */
#define KernelLowTone 0x1530       /* timer 2's divisor: 220 Hz */

/* ---- the vectors the kernel takes, written once ----
   Hook(vector in hex, its handler in kernel.S, when it is taken). From this
   list follow the kernel's slots for the previous handlers (Old<vector>,
   in the block at HandOverPrevious), the installation's hooks, the
   simulated kernel's table and the block's size. Adding a hooked vector
   is a line here and its handler.
   When: Always; NoIntercept, only where the BIOS has no keyboard
   intercept (INT 15h AH=4Fh); Intercept, only where it has. */
#define KernelHookList(Hook) \
    Hook(08, Int08, Always) \
    Hook(09, Int09, NoIntercept) \
    Hook(10, Int10, Always) \
    Hook(13, Int13, Always) \
    Hook(15, Int15, Intercept) \
    Hook(21, Int21, Always) \
    Hook(28, Int28, Always) \
    Hook(2F, Int2F, Always)
#define KernelHookAlways 0
#define KernelHookNoIntercept 1
#define KernelHookIntercept 2

/* The vectors exchanged with the interrupted program's at each wake-up and
   sleep, their handlers while the program is awake: Ctrl-Break and Ctrl-C
   ignored, critical errors failed. Vector(vector in hex, its handler). */
#define KernelAwakeList(Vector) \
    Vector(1B, IgnoreInterrupt) \
    Vector(23, IgnoreInterrupt) \
    Vector(24, FailCriticalError)

#define KernelCountOne(...) + 1
#define KernelPreviousCount (0 KernelHookList(KernelCountOne))
#define KernelAwakeVectorCount (0 KernelAwakeList(KernelCountOne))
#define KernelAwakeVectorSize 5    /* vector byte, far handler */

/* ---- entry points, far jumps into the kernel's segment ----
   KernelSleepEntry: the program sleeps, its image already in the store
     (the part that changes, in swap-file mode). Before it wrote the image
     it set its state going out and no longer awake, in the kernel's block,
     and held a hot key the keyboard buffer had got since (HandOverPending). HandOverProgramStack holds
     its SP at a far return frame (offset, segment) into the program. The
     kernel returns through that frame at the next wake-up, with the
     frame's segment set to where the program now runs: CS = DS = ES = SS
     = that segment, DF clear; HandOverWokenBy says how it woke.
   KernelLeaveEntry: the program ends for good and leaves memory (the
     hooked vectors already restored, the block's registers those a
     multiplex caller gets). Never returns: the interrupted program runs
     on. */

#ifndef __ASSEMBLER__

#include <stddef.h>
#include <stdint.h>

#include "platform/interrupts.h"

struct KernelAwakeVector {
    uint8_t vector;
    uint16_t offset, segment;
} __attribute__((packed));

struct KernelHandOverBlock {
    RegisterWords registers;
    uint8_t state;
    uint8_t wokenBy;
    uint16_t interruptedPsp;
    uint16_t place;
    uint16_t programStack;
    uint8_t hotScan, hotCare, hotState;
    uint8_t swapMode;
    uint16_t muxId, muxFunction;
    uint32_t inDos;
    uint16_t storeHandle, emsFrame;
    char swapPath[14];
    uint32_t previous[KernelPreviousCount];
    KernelAwakeVector awake[KernelAwakeVectorCount];
} __attribute__((packed));

static_assert(offsetof(KernelHandOverBlock, registers) == HandOverRegisters, "contract");
static_assert(offsetof(KernelHandOverBlock, state) == HandOverState, "contract");
static_assert(offsetof(KernelHandOverBlock, wokenBy) == HandOverWokenBy, "contract");
static_assert(offsetof(KernelHandOverBlock, interruptedPsp) == HandOverInterruptedPsp, "contract");
static_assert(offsetof(KernelHandOverBlock, place) == HandOverPlace, "contract");
static_assert(offsetof(KernelHandOverBlock, programStack) == HandOverProgramStack, "contract");
static_assert(offsetof(KernelHandOverBlock, hotScan) == HandOverHotScan, "contract");
static_assert(offsetof(KernelHandOverBlock, hotCare) == HandOverHotCare, "contract");
static_assert(offsetof(KernelHandOverBlock, hotState) == HandOverHotState, "contract");
static_assert(offsetof(KernelHandOverBlock, swapMode) == HandOverSwapMode, "contract");
static_assert(offsetof(KernelHandOverBlock, muxId) == HandOverMuxId, "contract");
static_assert(offsetof(KernelHandOverBlock, muxFunction) == HandOverMuxFunction, "contract");
static_assert(offsetof(KernelHandOverBlock, inDos) == HandOverInDos, "contract");
static_assert(offsetof(KernelHandOverBlock, storeHandle) == HandOverStoreHandle, "contract");
static_assert(offsetof(KernelHandOverBlock, emsFrame) == HandOverEmsFrame, "contract");
static_assert(offsetof(KernelHandOverBlock, swapPath) == HandOverSwapPath, "contract");
static_assert(offsetof(KernelHandOverBlock, previous) == HandOverPrevious, "contract");
static_assert(offsetof(KernelHandOverBlock, awake) == HandOverAwakeVectors, "contract");
static_assert(sizeof(KernelHandOverBlock) == HandOverSize, "contract");
static_assert(sizeof(KernelAwakeVector) == KernelAwakeVectorSize, "contract");

/* The kernel's symbols as the program may use them: their offsets only,
   in the kernel's segment, never as its own data. */
extern "C" {
extern char KernelHandOver[];
extern char KernelSleepEntry[], KernelLeaveEntry[];
#define KernelDeclareHandler(vector, handler, ...) extern char handler[];
KernelHookList(KernelDeclareHandler)
KernelAwakeList(KernelDeclareHandler)
#undef KernelDeclareHandler
}

#endif

#endif
