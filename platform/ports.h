// I/O ports and the interrupt flag.
// Implemented by platform/dos/ports.cpp and platform/host/host_platform.cpp.
#ifndef ROWKEEP_PLATFORM_PORTS_H
#define ROWKEEP_PLATFORM_PORTS_H

#include <stdint.h>

uint8_t ReadPort(uint16_t port);
void DisableInterrupts();
void EnableInterrupts();

#endif
