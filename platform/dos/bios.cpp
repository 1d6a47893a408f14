// Video, keyboard and printer services of the BIOS, through the one door
// (platform/dos/calls.h), which also keeps BP for the video BIOSes that
// destroy it.
#include "platform/bios.h"
#include "platform/dos/calls.h"
#include "platform/memory.h"

// INT 10h AH=02h for the page shown (BH), whose cursor the BIOS keeps in
// its data area.
void SetHardwareCursor(uint8_t row, uint8_t column)
{
    In.AX = 0x0200;
    In.BX = static_cast<uint16_t>(PeekByte(BiosDataSegment, BiosActivePage) << 8);
    In.DX = static_cast<uint16_t>((row << 8) | column);
    CallInterrupt(0x10);
}

bool KeyWaiting()
{
    In.AX = 0x0100;
    CallInterrupt(0x16);
    return !(Out.Flags & ZeroFlag);
}

uint16_t TakeKey()
{
    CallInterrupt(0x16);   // AH = 0
    return Out.AX;
}

uint8_t SendPrinterByte(uint8_t value)
{
    In.AX = value;   // AH = 0, printer 0 in DX
    CallInterrupt(0x17);
    return static_cast<uint8_t>(Out.AX >> 8);
}

uint16_t BiosTicks()
{
    return PeekBiosWord(BiosTickCount);
}
