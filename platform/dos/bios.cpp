// Video, keyboard and printer services of the BIOS. Some video BIOSes
// destroy BP, so it is kept around INT 10h.
#include "platform/bios.h"

#include "platform/memory.h"

// INT 10h AH=02h for the page shown (BH), whose cursor the BIOS keeps in
// its data area.
void SetHardwareCursor(uint8_t row, uint8_t column)
{
    uint16_t position = static_cast<uint16_t>((row << 8) | column);
    uint16_t page = static_cast<uint16_t>(PeekByte(BiosDataSegment, BiosActivePage) << 8);
    asm volatile("pushw %%bp\n\tint $0x10\n\tpopw %%bp"
                 :
                 : "a"(static_cast<uint16_t>(0x0200)), "b"(page), "d"(position)
                 : "cc", "memory");
}

bool KeyWaiting()
{
    uint8_t empty;
    uint16_t ax = 0x0100;
    asm volatile("int $0x16\n\tsetz %0" : "=qm"(empty), "+a"(ax) : : "cc", "memory");
    return !empty;
}

uint16_t TakeKey()
{
    uint16_t code;
    asm volatile("int $0x16" : "=a"(code) : "a"(static_cast<uint16_t>(0x0000)) : "cc", "memory");
    return code;
}

uint8_t SendPrinterByte(uint8_t value)
{
    uint16_t ax = value;
    asm volatile("int $0x17" : "+a"(ax) : "d"(static_cast<uint16_t>(0)) : "cc", "memory");
    return static_cast<uint8_t>(ax >> 8);
}

uint16_t BiosTicks()
{
    return PeekWord(BiosDataSegment, BiosTickCount);
}
