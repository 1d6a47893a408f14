// KEYREC [/P]: a foreground program for the resident tests. It paints the
// whole text page with a known pattern (tests/e2e/probes.py computes the
// same), leaves the cursor at row 17, column 42, and reads keys through the
// BIOS (INT 16h AH=0) until Esc; with /P it ends as soon as it has painted.
// Row 25 shows how many keys it got and the codes of the last twelve, scan
// code high, character low:
//     KEYS 003: 1071 1E00 011B
// Rows 1-12 hold only codes 32-255, rows 13-24 every byte, control codes
// included; the attributes vary cell by cell, blinking ones included.
#include "platform/bios.h"
#include "platform/console.h"
#include "platform/keyboard.h"
#include "platform/memory.h"
#include "tests/programs/dos_text.h"

namespace {

const uint16_t EscapeKey = 0x011B;
const uint8_t StatusAttribute = 0x70;
const int16_t ShownKeys = 12;

uint8_t PatternCharacter(uint16_t cell)
{
    uint16_t row = cell / 80;
    if (row < 12)
        return static_cast<uint8_t>(32 + (cell * 7 + row) % 224);
    return static_cast<uint8_t>(cell * 11 + 3);
}

uint8_t PatternAttribute(uint16_t cell)
{
    return static_cast<uint8_t>(cell * 5 + (cell / 80) * 17 + 1);
}

void ShowStatus(uint16_t count, const uint16_t* last)
{
    char text[80];
    for (int16_t i = 0; i < 80; ++i)
        text[i] = ' ';
    text[0] = 'K', text[1] = 'E', text[2] = 'Y', text[3] = 'S', text[4] = ' ';
    text[5] = static_cast<char>('0' + count / 100 % 10);
    text[6] = static_cast<char>('0' + count / 10 % 10);
    text[7] = static_cast<char>('0' + count % 10);
    text[8] = ':';
    int16_t shown = count < ShownKeys ? static_cast<int16_t>(count) : ShownKeys;
    for (int16_t i = 0; i < shown; ++i)
        FormatHex(text + 10 + 5 * i, last[ShownKeys - shown + i], 4);
    uint8_t cells[160];
    for (int16_t i = 0; i < 80; ++i) {
        cells[2 * i] = static_cast<uint8_t>(text[i]);
        cells[2 * i + 1] = StatusAttribute;
    }
    CopyToMemory(ColourTextSegment, 24 * 160, cells, sizeof cells);
}

} // namespace

extern "C" void ProgramMain()
{
    static uint8_t rows[24 * 160];
    for (uint16_t cell = 0; cell < 24 * 80; ++cell) {
        rows[2 * cell] = PatternCharacter(cell);
        rows[2 * cell + 1] = PatternAttribute(cell);
    }
    CopyToMemory(ColourTextSegment, 0, rows, sizeof rows);
    uint16_t last[ShownKeys] = {};
    uint16_t count = 0;
    ShowStatus(count, last);
    SetHardwareCursor(16, 41);
    char option[4];
    CommandLine(option, sizeof option);
    if ((option[0] == '/' || option[0] == '-') && (option[1] == 'P' || option[1] == 'p'))
        return;

    for (;;) {
        uint16_t code = TakeKey();
        for (int16_t i = 0; i + 1 < ShownKeys; ++i)
            last[i] = last[i + 1];
        last[ShownKeys - 1] = code;
        ++count;
        ShowStatus(count, last);
        if (code == EscapeKey)
            return;
    }
}
