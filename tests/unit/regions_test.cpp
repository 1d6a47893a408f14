#include "screen/regions.h"

#include "screen_fixture.h"

namespace {

TEST(RegionByteSize, RowsTimesColumnsTimesTwo)
{
    EXPECT_EQ(RegionByteSize(1, 1, 25, 80), 4000);
    EXPECT_EQ(RegionByteSize(5, 20, 12, 60), 656);
    EXPECT_EQ(RegionByteSize(7, 7, 7, 7), 2);
    EXPECT_EQ(RegionByteSize(5, 1, 4, 80), 0);
}

using RegionTest = SimulatedScreen;

TEST_F(RegionTest, WholeScreenIsTheTextPage)
{
    FillPattern();
    std::vector<uint8_t> buffer(4000);
    SaveRegion(buffer.data(), 1, 1, 25, 80);
    EXPECT_EQ(buffer, Pattern());
}

TEST_F(RegionTest, SavesCellsAsCharacterAttributePairs)
{
    FillPattern();
    std::vector<uint8_t> buffer(8, 0xEE);
    SaveRegion(buffer.data(), 3, 10, 3, 12);
    for (int i = 0; i < 3; ++i) {
        EXPECT_EQ(buffer[2 * i], Char(3, 10 + i));
        EXPECT_EQ(buffer[2 * i + 1], Attr(3, 10 + i));
    }
    EXPECT_EQ(buffer[6], 0xEE);   // nothing past the region's bytes
}

TEST_F(RegionTest, RestoresInPlaceAndElsewhere)
{
    FillPattern();
    std::vector<uint8_t> buffer(RegionByteSize(4, 10, 8, 30));
    SaveRegion(buffer.data(), 4, 10, 8, 30);
    std::vector<uint8_t> saved = SimulatedPc::TextPage();

    RestoreRegion(buffer.data(), 4, 10, 8, 30);
    EXPECT_EQ(SimulatedPc::TextPage(), saved);

    RestoreRegion(buffer.data(), 6, 15, 10, 35);
    std::vector<uint8_t> page = SimulatedPc::TextPage();
    for (int row = 1; row <= 25; ++row)
        for (int column = 1; column <= 80; ++column) {
            bool inside = row >= 6 && row <= 10 && column >= 15 && column <= 35;
            int from = inside ? 160 * (row - 3) + 2 * (column - 6) : 160 * (row - 1) + 2 * (column - 1);
            ASSERT_EQ(Char(row, column), saved[from]) << row << "," << column;
            ASSERT_EQ(Attr(row, column), saved[from + 1]) << row << "," << column;
        }
}

TEST_F(RegionTest, SetAttributeKeepsCharacters)
{
    FillPattern();
    SetRegionAttribute(3, 10, 3, 12, 0x108);
    std::vector<uint8_t> page = SimulatedPc::TextPage();
    std::vector<uint8_t> expected = Pattern();
    for (int column = 10; column <= 12; ++column)
        expected[160 * 2 + 2 * (column - 1) + 1] = 0x08;
    EXPECT_EQ(page, expected);
}

TEST_F(RegionTest, StepsEightyColumnsWhateverTheMode)
{
    SimulatedPc::SetColumns(40);
    FillPattern();
    std::vector<uint8_t> buffer(4);
    SaveRegion(buffer.data(), 2, 1, 3, 1);
    EXPECT_EQ(buffer[0], Pattern()[160]);
    EXPECT_EQ(buffer[2], Pattern()[320]);
}

// The copies take colour only for 0xD4; the attribute painter takes
// monochrome only for 0xB4.
TEST_F(RegionTest, AdapterTestsDifferBetweenCopiesAndAttributes)
{
    struct Case {
        uint16_t port;
        uint32_t copies, attributes;
    };
    const Case cases[] = {
        {0x3D4, 0xB8000, 0xB8000},
        {0x3B4, 0xB0000, 0xB0000},
        {0x3C0, 0xB0000, 0xB8000},
    };
    for (const Case& c : cases) {
        ResetPc();
        SimulatedPc::SetCrtPort(c.port);
        uint8_t* memory = SimulatedPc::Memory();
        memory[0xB0000] = 'm';
        memory[0xB8000] = 'c';
        uint8_t cell[2] = {0, 0};
        SaveRegion(cell, 1, 1, 1, 1);
        EXPECT_EQ(cell[0], memory[c.copies]) << std::hex << c.port;
        const uint8_t put[2] = {'R', 0x11};
        RestoreRegion(put, 2, 1, 2, 1);
        EXPECT_EQ(memory[c.copies + 160], 'R') << std::hex << c.port;
        SetRegionAttribute(3, 1, 3, 1, 0x5A);
        EXPECT_EQ(memory[c.attributes + 321], 0x5A) << std::hex << c.port;
    }
}

} // namespace
