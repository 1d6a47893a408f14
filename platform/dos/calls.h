// The one way from platform/dos into the BIOS, DOS and the drivers
// (platform/dos/interrupt.S): a register block in, a register block out.
// A caller sets in In the registers the service takes, calls it, and reads
// in Out what it gives back, as the interrupt reference lists them:
//     In.AX = 0x0100; CallInterrupt(0x16); return !(Out.Flags & ZeroFlag);
// Every call finds In clean (AX to BP 0, DS and ES the program's segment)
// and leaves it so. One thread of control: the blocks are the program's.
#ifndef ROWKEEP_PLATFORM_DOS_CALLS_H
#define ROWKEEP_PLATFORM_DOS_CALLS_H

#include <stdint.h>

#include "platform/interrupts.h"

const uint16_t CarryFlag = 0x0001;
const uint16_t ZeroFlag = 0x0040;

// A near pointer's offset in the program's segment, and that segment.
inline uint16_t Near(const void* pointer)
{
    return static_cast<uint16_t>(reinterpret_cast<uint32_t>(pointer));
}

inline uint16_t OurSegment()
{
    uint16_t segment;
    asm("movw %%cs, %0" : "=r"(segment));
    return segment;
}

extern "C" {
extern RegisterWords In, Out;
// INT number with every register from In, what it returns in Out (of the
// flags only the arithmetic ones go in).
void CallInterrupt(uint8_t number);
// INT 21h.
void CallDos();
// A driver's far entry point (an XMS driver's), likewise.
void CallFar(uint32_t entry);
}

inline bool CallFailed()
{
    return Out.Flags & CarryFlag;
}

#endif
