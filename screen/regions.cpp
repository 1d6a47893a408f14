#include "screen/regions.h"

#include "platform/console.h"
#include "platform/memory.h"

namespace {

uint8_t CrtPortLowByte()
{
    return static_cast<uint8_t>(PeekBiosWord(BiosCrtPort));
}

// The copies test for colour (0xD4); the attribute painter for monochrome
// (0xB4). A PC BIOS stores only those two values, so they agree.
uint16_t CopySegment()
{
    return ShownPage(CrtPortLowByte() == 0xD4 ? ColourTextSegment : MonoTextSegment);
}

uint16_t CellOffset(int16_t row, int16_t column)
{
    return static_cast<uint16_t>(160 * (row - 1) + 2 * (column - 1));
}

// One block move per row, between the buffer and the screen either way.
void CopyRegion(uint8_t* buffer, int16_t top, int16_t left, int16_t bottom, int16_t right,
                bool toScreen)
{
    int16_t rows = bottom - top + 1;
    uint16_t rowBytes = static_cast<uint16_t>(2 * (right - left + 1));
    uint16_t segment = CopySegment();
    uint16_t start = CellOffset(top, left);
    for (int16_t row = 0; row < rows; ++row) {
        if (toScreen)
            CopyToMemory(segment, start, buffer, rowBytes);
        else
            CopyFromMemory(buffer, segment, start, rowBytes);
        buffer += rowBytes;
        start += 160;
    }
}

} // namespace

int16_t RegionByteSize(int16_t top, int16_t left, int16_t bottom, int16_t right)
{
    return static_cast<int16_t>((bottom - top + 1) * 2 * (right - left + 1));
}

void SaveRegion(uint8_t* buffer, int16_t top, int16_t left, int16_t bottom, int16_t right)
{
    CopyRegion(buffer, top, left, bottom, right, false);
}

void RestoreRegion(const uint8_t* buffer, int16_t top, int16_t left, int16_t bottom, int16_t right)
{
    CopyRegion(const_cast<uint8_t*>(buffer), top, left, bottom, right, true);
}

void SetRegionAttribute(int16_t top, int16_t left, int16_t bottom, int16_t right, int16_t attribute)
{
    int16_t rows = bottom - top + 1;
    int16_t columns = right - left + 1;
    uint16_t segment = TextPageSegment();   // its test: monochrome only for 0xB4
    uint16_t start = CellOffset(top, left) + 1;
    uint8_t value = static_cast<uint8_t>(attribute);
    for (int16_t row = 0; row < rows; ++row) {
        uint16_t offset = start;
        for (int16_t column = 0; column < columns; ++column) {
            PokeByte(segment, offset, value);
            offset += 2;
        }
        start += 160;
    }
}
