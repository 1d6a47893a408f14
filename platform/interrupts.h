// Software interrupts with every register given and taken back.
#ifndef ROWKEEP_PLATFORM_INTERRUPTS_H
#define ROWKEEP_PLATFORM_INTERRUPTS_H

#include <stdint.h>

struct RegisterWords {
    uint16_t Flags;
    uint16_t AX, BX, CX, DX, SI, DI, BP, DS, ES;
};

// Loaded into the registers by IssueInterrupt and stored back after it; a
// multiplex wake-up fills it with the caller's registers and hands it back
// to the caller at the next sleep. The program's own copy: the kernel's
// hand-over block carries it in at each wake-up and back out at each sleep.
extern "C" RegisterWords RegisterBlock;

// INT number with the registers of RegisterBlock (the flags too); the
// registers the interrupt returns are stored back into it.
extern "C" void IssueInterrupt(uint8_t number);

#endif
