// The BIOS timer tick, 18.2 a second, as counted at 0040:006C.
// Implemented by platform/dos/bios.cpp (beside the other BIOS reads) and
// platform/host/host_platform.cpp: one word of the BIOS data area.
#ifndef ROWKEEP_PLATFORM_CLOCK_H
#define ROWKEEP_PLATFORM_CLOCK_H

#include <stdint.h>

const uint16_t TicksPerSecond = 18;

// The low word of the count; it wraps, so only differences count.
uint16_t BiosTicks();

#endif
