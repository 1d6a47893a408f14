// The console writes the text page itself, so that every byte is a glyph and
// nothing scrolls; the BIOS only moves the visible cursor.
#include "platform/console.h"

#include "platform/bios.h"
#include "platform/memory.h"

namespace {

uint8_t CurrentAttribute = 0x07;

int16_t ConsoleColumns()
{
    int16_t columns = PeekBiosWord(BiosColumns) & 0xFF;
    return columns ? columns : 80;
}

uint16_t CellOffset(int16_t row, int16_t column)
{
    return static_cast<uint16_t>(2 * ((row - 1) * ConsoleColumns() + (column - 1)));
}

// The cursor of the page shown.
uint16_t CursorWord()
{
    return PeekBiosWord(BiosCursor + 2 * PeekByte(BiosDataSegment, BiosActivePage));
}

void BlankRow(uint16_t segment, int16_t row)
{
    uint16_t cell = static_cast<uint16_t>((CurrentAttribute << 8) | ' ');
    uint16_t offset = CellOffset(row, 1);
    for (int16_t column = ConsoleColumns(); column > 0; --column, offset += 2)
        PokeWord(segment, offset, cell);
}

void ScrollUp()
{
    uint16_t segment = TextPageSegment();
    uint16_t rowBytes = static_cast<uint16_t>(2 * ConsoleColumns());
    uint8_t row[2 * 132];
    if (rowBytes > sizeof row)
        rowBytes = sizeof row;
    for (int16_t r = 2; r <= ConsoleRows; ++r) {
        CopyFromMemory(row, segment, CellOffset(r, 1), rowBytes);
        CopyToMemory(segment, CellOffset(r - 1, 1), row, rowBytes);
    }
    BlankRow(segment, ConsoleRows);
}

} // namespace

uint16_t ShownPage(uint16_t adapterSegment)
{
    return adapterSegment + (PeekBiosWord(BiosPageStart) >> 4);
}

uint16_t TextPageSegment()
{
    uint8_t port = static_cast<uint8_t>(PeekBiosWord(BiosCrtPort));
    return ShownPage(port == 0xB4 ? MonoTextSegment : ColourTextSegment);
}

void SetConsoleCursor(int16_t row, int16_t column)
{
    SetHardwareCursor(static_cast<uint8_t>(row - 1), static_cast<uint8_t>(column - 1));
}

int16_t ConsoleCursorRow()
{
    return (CursorWord() >> 8) + 1;
}

int16_t ConsoleCursorColumn()
{
    return (CursorWord() & 0xFF) + 1;
}

void SetConsoleColours(int16_t foreground, int16_t background)
{
    uint8_t attribute = static_cast<uint8_t>((foreground & 0x0F) | ((background & 0x0F) << 4));
    if (foreground & 0x10)
        attribute |= 0x80;
    CurrentAttribute = attribute;
}

void SetConsoleAttribute(uint8_t attribute)
{
    CurrentAttribute = attribute;
}

uint8_t ConsoleAttribute()
{
    return CurrentAttribute;
}

void ClearConsole()
{
    uint16_t segment = TextPageSegment();
    for (int16_t row = 1; row <= ConsoleRows; ++row)
        BlankRow(segment, row);
    SetConsoleCursor(1, 1);
}

void WriteConsoleText(const uint8_t* text, uint16_t length)
{
    if (length == 0)
        return;
    uint16_t segment = TextPageSegment();
    int16_t columns = ConsoleColumns();
    int16_t row = ConsoleCursorRow();
    int16_t column = ConsoleCursorColumn();
    for (uint16_t i = 0; i < length; ++i) {
        PokeWord(segment, CellOffset(row, column),
                 static_cast<uint16_t>((CurrentAttribute << 8) | text[i]));
        if (column < columns) {
            ++column;
        } else if (row < ConsoleRows) {
            column = 1;
            ++row;
        }
        // In the last cell of the screen the cursor stays put: no scrolling.
    }
    SetConsoleCursor(row, column);
}

void WriteConsoleString(const char* text)
{
    uint16_t length = 0;
    while (text[length])
        ++length;
    WriteConsoleText(reinterpret_cast<const uint8_t*>(text), length);
}

void WriteConsoleNumber(int16_t value)
{
    uint8_t text[8];
    uint16_t length = 0;
    int32_t magnitude = value;
    text[length++] = magnitude < 0 ? '-' : ' ';
    if (magnitude < 0)
        magnitude = -magnitude;
    uint8_t digits[6];
    uint16_t count = 0;
    do {
        digits[count++] = static_cast<uint8_t>('0' + magnitude % 10);
        magnitude /= 10;
    } while (magnitude);
    while (count)
        text[length++] = digits[--count];
    text[length++] = ' ';
    WriteConsoleText(text, length);
}

void WriteConsoleNewLine()
{
    int16_t row = ConsoleCursorRow();
    if (row >= ConsoleRows) {
        ScrollUp();
        row = ConsoleRows;
    } else {
        ++row;
    }
    SetConsoleCursor(row, 1);
}

uint8_t ReadCellCharacter(int16_t row, int16_t column)
{
    return PeekByte(TextPageSegment(), CellOffset(row, column));
}

uint8_t ReadCellAttribute(int16_t row, int16_t column)
{
    return PeekByte(TextPageSegment(), CellOffset(row, column) + 1);
}
