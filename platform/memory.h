// Raw memory of the PC: any segment and offset, reached from a program whose
// own data lies in one 64 KB segment.
// Implemented by platform/dos/memory.cpp (FS-based far copies) and
// platform/host/host_platform.cpp (the simulated PC's 1 MiB).
#ifndef ROWKEEP_PLATFORM_MEMORY_H
#define ROWKEEP_PLATFORM_MEMORY_H

#include <stdint.h>

#include "platform/pc.h"   // the BIOS data area


const uint16_t ColourTextSegment = 0xB800;
const uint16_t MonoTextSegment = 0xB000;

uint8_t PeekByte(uint16_t segment, uint16_t offset);
uint16_t PeekWord(uint16_t segment, uint16_t offset);
// A word of the BIOS data area: PeekWord(BiosDataSegment, offset), in fewer
// bytes at each of its many calls.
uint16_t PeekBiosWord(uint16_t offset);
void PokeByte(uint16_t segment, uint16_t offset, uint8_t value);
void PokeWord(uint16_t segment, uint16_t offset, uint16_t value);

// Block copies between the program's own data and segment:offset.
void CopyFromMemory(void* target, uint16_t segment, uint16_t offset, uint16_t count);
void CopyToMemory(uint16_t segment, uint16_t offset, const void* source, uint16_t count);

#endif
