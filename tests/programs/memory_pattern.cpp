// PATTERN: a foreground program that owns all the memory DOS gave it and
// watches it. At its start it fills everything above its own image, up to
// the end of its allocation, with words that depend on their linear
// address, and copies its environment block; then it reads keys through the
// BIOS (INT 16h AH=0) and checks all of it at every key, ending after the
// check of Esc. It hooks no interrupt, so a resident program may borrow
// any part of its memory while it is interrupted.
// Row 1 tells what it filled, row 25 the result of the last check:
//     PATTERN FILL=ssss-eeee ENV=ssss+nnnn PSP=ssss
//     CHECKS 003 OK
//     CHECKS 004 BAD at ssss:oooo WANT xxxx GOT yyyy WORDS nnnnn
//     CHECKS 004 BAD ENV at oooo
// The cursor stays at row 11, column 31.
#include "platform/console.h"
#include "platform/keyboard.h"
#include "platform/memory.h"
#include "tests/programs/dos_text.h"

extern "C" char __image_end[];

namespace {

const uint16_t EscapeKey = 0x011B;
const uint16_t PspMemoryTop = 0x02;
const uint16_t EnvironmentCopyBytes = 2048;

uint16_t FillStart, FillEnd;   // paragraphs, end exclusive
uint16_t Environment, EnvironmentBytes;
uint8_t EnvironmentCopy[EnvironmentCopyBytes];

// A word that differs from its neighbours at every scale, so that bytes
// put back at a wrong place or from a wrong copy cannot match.
uint16_t PatternWord(uint16_t paragraph, uint16_t offset)
{
    uint32_t linear = static_cast<uint32_t>(paragraph) * 16 + offset;
    uint32_t word = linear >> 1;
    return static_cast<uint16_t>(word * 40503u + (word >> 13) * 7u + 0x5A5A);
}

void Fill()
{
    for (uint16_t paragraph = FillStart; paragraph != FillEnd; ++paragraph)
        for (uint16_t offset = 0; offset < 16; offset += 2)
            PokeWord(paragraph, offset, PatternWord(paragraph, offset));
}

void Put(char* line, uint16_t& at, const char* text)
{
    while (*text)
        line[at++] = *text++;
}

void PutHex(char* line, uint16_t& at, uint16_t value)
{
    FormatHex(line + at, value, 4);
    at = static_cast<uint16_t>(at + 4);
}

void PutDecimal(char* line, uint16_t& at, uint32_t value, uint16_t digits)
{
    for (uint16_t i = digits; i-- > 0; value /= 10)
        line[at + i] = static_cast<char>('0' + value % 10);
    at = static_cast<uint16_t>(at + digits);
}

void ShowRow(int16_t row, const char* line, uint8_t attribute)
{
    uint8_t cells[160];
    for (int16_t i = 0; i < 80; ++i) {
        cells[2 * i] = static_cast<uint8_t>(line[i]);
        cells[2 * i + 1] = attribute;
    }
    CopyToMemory(ColourTextSegment, static_cast<uint16_t>((row - 1) * 160), cells, sizeof cells);
}

void Blank(char* line)
{
    for (int16_t i = 0; i < 80; ++i)
        line[i] = ' ';
}

void PaintScreen()
{
    char line[80];
    Blank(line);
    uint16_t at = 0;
    Put(line, at, "PATTERN FILL=");
    PutHex(line, at, FillStart);
    Put(line, at, "-");
    PutHex(line, at, FillEnd);
    Put(line, at, " ENV=");
    PutHex(line, at, Environment);
    Put(line, at, "+");
    PutHex(line, at, EnvironmentBytes);
    Put(line, at, " PSP=");
    PutHex(line, at, OwnSegment());
    ShowRow(1, line, 0x1F);
    for (int16_t row = 2; row <= 24; ++row) {
        Blank(line);
        at = 0;
        Put(line, at, "Row ");
        PutDecimal(line, at, static_cast<uint32_t>(row), 2);
        Put(line, at, " of the pattern program's screen");
        for (at = 40; at < 80; ++at)
            line[at] = static_cast<char>('A' + (row * 3 + at) % 26);
        ShowRow(row, line, static_cast<uint8_t>(0x07 + (row % 7) * 0x10));
    }
    SetHardwareCursor(10, 30);
}

void ShowCheck(uint16_t checks, const char* result)
{
    char line[80];
    Blank(line);
    uint16_t at = 0;
    Put(line, at, "CHECKS ");
    PutDecimal(line, at, checks, 3);
    Put(line, at, " ");
    Put(line, at, result);
    ShowRow(25, line, 0x70);
}

// Every filled word and the environment; the first difference is named.
void Check(uint16_t checks)
{
    char result[64];
    for (uint16_t i = 0; i < sizeof result; ++i)
        result[i] = 0;
    uint16_t at = 0;
    uint32_t bad = 0;
    for (uint16_t paragraph = FillStart; paragraph != FillEnd; ++paragraph)
        for (uint16_t offset = 0; offset < 16; offset += 2) {
            uint16_t want = PatternWord(paragraph, offset);
            uint16_t got = PeekWord(paragraph, offset);
            if (got == want)
                continue;
            if (!bad++) {
                Put(result, at, "BAD at ");
                PutHex(result, at, paragraph);
                Put(result, at, ":");
                PutHex(result, at, offset);
                Put(result, at, " WANT ");
                PutHex(result, at, want);
                Put(result, at, " GOT ");
                PutHex(result, at, got);
            }
        }
    if (bad) {
        Put(result, at, " WORDS ");
        PutDecimal(result, at, bad, 5);
    } else {
        for (uint16_t i = 0; i < EnvironmentBytes; ++i)
            if (PeekByte(Environment, i) != EnvironmentCopy[i]) {
                Put(result, at, "BAD ENV at ");
                PutHex(result, at, i);
                break;
            }
    }
    ShowCheck(checks, at ? result : "OK");
}

} // namespace

extern "C" void ProgramMain()
{
    uint16_t psp = OwnSegment();
    FillStart = static_cast<uint16_t>(psp + (NearAddress(__image_end) + 15) / 16);
    FillEnd = PeekWord(psp, PspMemoryTop);
    Environment = PeekWord(psp, PspEnvironment);
    if (Environment) {
        uint32_t size = static_cast<uint32_t>(PeekWord(static_cast<uint16_t>(Environment - 1), 3)) * 16;
        EnvironmentBytes = static_cast<uint16_t>(size < EnvironmentCopyBytes ? size : EnvironmentCopyBytes);
        CopyFromMemory(EnvironmentCopy, Environment, 0, EnvironmentBytes);
    }
    Fill();
    PaintScreen();
    uint16_t checks = 0;
    ShowCheck(checks, "READY");
    for (;;) {
        uint16_t key = TakeKey();
        Check(++checks);
        if (key == EscapeKey)
            return;
    }
}
