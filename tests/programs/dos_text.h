// What the small DOS test programs share: DOS calls through RegisterBlock,
// text on standard output (so that batch files can redirect it), numbers
// in decimal and hex, and the command line.
#ifndef ROWKEEP_TESTS_PROGRAMS_DOS_TEXT_H
#define ROWKEEP_TESTS_PROGRAMS_DOS_TEXT_H

#include <stdint.h>

#include "platform/interrupts.h"
#include "platform/memory.h"

inline uint16_t OwnSegment()
{
    uint16_t segment;
    asm("movw %%cs, %0" : "=r"(segment));
    return segment;
}

inline uint16_t NearAddress(const void* pointer)
{
    return static_cast<uint16_t>(reinterpret_cast<uint32_t>(pointer));
}

// INT 21h with AX, BX, CX, DX and DS = ES = our segment; the registers it
// returns stay in RegisterBlock.
inline void CallDos(uint16_t ax, uint16_t bx = 0, uint16_t cx = 0, uint16_t dx = 0)
{
    RegisterBlock.AX = ax;
    RegisterBlock.BX = bx;
    RegisterBlock.CX = cx;
    RegisterBlock.DX = dx;
    RegisterBlock.DS = OwnSegment();
    RegisterBlock.ES = OwnSegment();
    IssueInterrupt(0x21);
}

inline void WriteOut(const char* text, uint16_t length)
{
    CallDos(0x4000, 1, length, NearAddress(text));
}

inline void WriteOut(const char* text)
{
    uint16_t length = 0;
    while (text[length])
        ++length;
    WriteOut(text, length);
}

inline void WriteDecimal(uint32_t value)
{
    char digits[10];
    uint16_t count = 0;
    do {
        digits[sizeof digits - 1 - count++] = static_cast<char>('0' + value % 10);
        value /= 10;
    } while (value);
    WriteOut(digits + sizeof digits - count, count);
}

inline void FormatHex(char* text, uint16_t value, uint16_t digits)
{
    for (uint16_t i = digits; i-- > 0; value >>= 4) {
        uint8_t digit = value & 0x0F;
        text[i] = static_cast<char>(digit < 10 ? '0' + digit : 'A' + digit - 10);
    }
}

inline void WriteHex(uint16_t value)
{
    char text[4];
    FormatHex(text, value, 4);
    WriteOut(text, 4);
}

// The command line without leading blanks, zero-terminated, cut to size.
inline void CommandLine(char* buffer, uint16_t size)
{
    uint8_t length = PeekByte(OwnSegment(), 0x80);
    uint16_t from = 0x81, end = static_cast<uint16_t>(0x81 + length), i = 0;
    while (from < end && PeekByte(OwnSegment(), from) == ' ')
        ++from;
    for (; from < end && i + 1 < size; ++from, ++i)
        buffer[i] = static_cast<char>(PeekByte(OwnSegment(), from));
    while (i > 0 && (buffer[i - 1] == ' ' || buffer[i - 1] == '\r'))
        --i;
    buffer[i] = 0;
}

#endif
