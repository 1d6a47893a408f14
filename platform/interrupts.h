// Software interrupts with every register given and taken back.
// Implemented by platform/dos/interrupt.S (the register block loaded and
// stored around INT n) and platform/host/popup_kernel.cpp (the simulated
// PC's interrupt table, beside the installer of the kernel that answers
// INT 2Fh there).
#ifndef ROWKEEP_PLATFORM_INTERRUPTS_H
#define ROWKEEP_PLATFORM_INTERRUPTS_H

#include <stddef.h>
#include <stdint.h>

#include "platform/pc.h"

struct RegisterWords {
    uint16_t Flags;
    uint16_t AX, BX, CX, DX, SI, DI, BP, DS, ES;
};
// The order the assembly reads it in.
static_assert(offsetof(RegisterWords, Flags) == RegisterFlags, "register block");
static_assert(offsetof(RegisterWords, AX) == RegisterAX, "register block");
static_assert(offsetof(RegisterWords, BX) == RegisterBX, "register block");
static_assert(offsetof(RegisterWords, CX) == RegisterCX, "register block");
static_assert(offsetof(RegisterWords, DX) == RegisterDX, "register block");
static_assert(offsetof(RegisterWords, SI) == RegisterSI, "register block");
static_assert(offsetof(RegisterWords, DI) == RegisterDI, "register block");
static_assert(offsetof(RegisterWords, BP) == RegisterBP, "register block");
static_assert(offsetof(RegisterWords, DS) == RegisterDS, "register block");
static_assert(offsetof(RegisterWords, ES) == RegisterES, "register block");
static_assert(sizeof(RegisterWords) == 2 * RegisterBlockWords, "register block");

// Loaded into the registers by IssueInterrupt and stored back after it; a
// multiplex wake-up fills it with the caller's registers and hands it back
// to the caller at the next sleep. The program's own copy: the kernel's
// hand-over block carries it in at each wake-up and back out at each sleep.
extern "C" RegisterWords RegisterBlock;

// INT number with the registers of RegisterBlock (the flags too); the
// registers the interrupt returns are stored back into it.
extern "C" void IssueInterrupt(uint8_t number);

#endif
