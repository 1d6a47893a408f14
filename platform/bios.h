// The BIOS services under the console, the keyboard, the printer channel
// and the clock: the video cursor (INT 10h), the keyboard queue (INT 16h),
// printer 0 (INT 17h) and the timer tick, 18.2 a second, as counted at
// 0040:006C. Each machine has its own: platform/dos/bios.cpp and
// platform/host/host_platform.cpp.
#ifndef ROWKEEP_PLATFORM_BIOS_H
#define ROWKEEP_PLATFORM_BIOS_H

#include <stdint.h>

// Moves the cursor of the page shown; row and column from 0.
void SetHardwareCursor(uint8_t row, uint8_t column);

// What the BIOS keyboard queue holds: character code low, scan code high.
bool KeyWaiting();
uint16_t TakeKey();

const uint8_t PrinterTimeOutBit = 0x01;
const uint8_t PrinterIoErrorBit = 0x08;
const uint8_t PrinterOutOfPaperBit = 0x20;

// The printer service, function 0: sends one byte, gives the status byte.
uint8_t SendPrinterByte(uint8_t value);

const uint16_t TicksPerSecond = 18;

// The low word of the tick count; it wraps, so only differences count.
uint16_t BiosTicks();

#endif
