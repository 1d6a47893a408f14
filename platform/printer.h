// Printer 0 (the first parallel port) and the "Lpt1:" channel over it, which
// counts printable columns and ends lines at its width.
// Implemented by platform/printer.cpp over the BIOS's printer service
// (platform/bios.h).
#ifndef ROWKEEP_PLATFORM_PRINTER_H
#define ROWKEEP_PLATFORM_PRINTER_H

#include <stdint.h>

extern int16_t PrinterColumn;
extern int16_t PrinterLineWidth;

// Column 0, width 80: the channel as every wake-up finds it.
void ResetPrinterChannel();
// Only "Lpt1:" is known; other names change nothing.
void SetPrinterChannelWidth(const char* device, int16_t width);
// Sends a string; with asLine set, a line end follows it. A printer error
// status raises its run-time error at that byte.
void SendPrinterString(const uint8_t* text, int16_t length, bool asLine);

#endif
