/*
 * Sends text to the printer byte by byte and breaks lines at a settable width. The column outlives
 * each call, so a string sent without a line end is continued by the next.
 */
#include "platform/printer.h"

#include "platform/bios.h"
#include "platform/runtime.h"

int16_t PrinterColumn = 0;
int16_t PrinterLineWidth = 80;

namespace {

void SendChecked(uint8_t value)
{
    // RaiseError does not return here, so with several bits set the first one tested names the
    // error.
    uint8_t status = SendPrinterByte(value);
    if (status & PrinterOutOfPaperBit)
        RaiseError(ErrorOutOfPaper);
    if (status & PrinterIoErrorBit)
        RaiseError(ErrorDeviceIo);
    if (status & PrinterTimeOutBit)
        RaiseError(ErrorDeviceTimeOut);
}

void EndLine()
{
    SendChecked(13);
    SendChecked(10);
    PrinterColumn = 0;
}

bool SameName(const char* a, const char* b)
{
    for (;; ++a, ++b) {
        char x = *a >= 'a' && *a <= 'z' ? static_cast<char>(*a - 32) : *a;
        char y = *b >= 'a' && *b <= 'z' ? static_cast<char>(*b - 32) : *b;
        if (x != y)
            return false;
        // x equals y here, so a zero ends both names.
        if (!x)
            return true;
    }
}

} // namespace

void ResetPrinterChannel()
{
    PrinterColumn = 0;
    PrinterLineWidth = 80;
}

void SetPrinterChannelWidth(const char* device, int16_t width)
{
    if (SameName(device, "LPT1:"))
        PrinterLineWidth = width;
}

void SendPrinterString(const uint8_t* text, int16_t length, bool asLine)
{
    // At column 75 of 80, ten characters start a new line; a string wider than the line is split
    // below instead.
    if (PrinterColumn + length > PrinterLineWidth && length <= PrinterLineWidth)
        EndLine();
    for (int16_t i = 0; i < length; ++i) {
        SendChecked(text[i]);
        // Control characters are sent but take no column.
        if (text[i] >= 32 && ++PrinterColumn >= PrinterLineWidth)
            EndLine();
    }
    if (asLine)
        EndLine();
}
