#include "screen/attributes.h"

#include "platform/memory.h"
#include "platform/ports.h"

int16_t ComposeAttribute(int16_t foreground, int16_t background)
{
    uint8_t f = static_cast<uint8_t>(foreground);
    uint8_t b = static_cast<uint8_t>(background);
    int16_t attribute = (f & 0x0F) | (((b & 0x0F) * 16) & 0xFF);
    if (f & 0x10)
        attribute |= 0x80;
    return attribute;
}

void SplitAttribute(int16_t attribute, int16_t& foreground, int16_t& background)
{
    uint8_t a = static_cast<uint8_t>(attribute);
    foreground = (a & 0x0F) + ((a & 0x80) ? 16 : 0);
    background = (a >> 4) & 7;
}

void WaitRetrace(uint16_t count)
{
    if (count == 0)
        return;
    uint16_t statusPort = PeekBiosWord(BiosCrtPort) + 6;
    // One pass more than asked: the old timing loop counted from 0 to n.
    uint16_t pass = count;
    do {
        for (int16_t step = 0; step < 25; ++step) {
            DisableInterrupts();
            while (ReadPort(statusPort) & 1) {
            }
            while (!(ReadPort(statusPort) & 1)) {
            }
            EnableInterrupts();
        }
    } while (pass-- != 0);
}

void PrintAt(const uint8_t* text, int16_t length, int16_t row, int16_t column, int16_t attribute)
{
    if (length <= 0)
        return;
    uint16_t columns = PeekBiosWord(BiosColumns) & 0xFF;
    uint16_t segment = TextPageSegment();
    uint16_t offset = static_cast<uint16_t>(2 * ((row - 1) * columns + (column - 1)));
    uint16_t high = static_cast<uint16_t>((attribute & 0xFF) << 8);
    for (int16_t i = 0; i < length; ++i) {
        PokeWord(segment, offset, high | text[i]);
        offset += 2;
    }
}

void PrintAt(const char* text, int16_t row, int16_t column, int16_t attribute)
{
    int16_t length = 0;
    while (text[length])
        ++length;
    PrintAt(reinterpret_cast<const uint8_t*>(text), length, row, column, attribute);
}
