#include "screen/attributes.h"

#include "screen_fixture.h"

namespace {

struct ComposeCase {
    int16_t foreground, background, attribute;
};

TEST(ComposeAttribute, FollowsTheBitLayout)
{
    const ComposeCase cases[] = {
        {14, 7, 0x7E}, {30, 1, 0x9E}, {7, 9, 0x97}, {46, 0, 0x0E},
        {0, 2, 0x20}, {15, 3, 0x3F}, {0, 3, 0x30}, {16, 0, 0x80},
        {0x10E, 0x107, 0x7E},   // only the low bytes count
    };
    for (const ComposeCase& c : cases)
        EXPECT_EQ(ComposeAttribute(c.foreground, c.background), c.attribute)
            << "foreground " << c.foreground << " background " << c.background;
}

TEST(SplitAttribute, GivesForegroundWithBlinkAndBackground)
{
    const ComposeCase cases[] = {
        {30, 1, 0x9E}, {23, 1, 0x97}, {0, 3, 0x30}, {14, 0, 0x0E},
        {0, 3, 0x130},   // acts as 0x30
        {31, 7, 0xFF}, {0, 0, 0x00},
    };
    for (const ComposeCase& c : cases) {
        int16_t foreground = -1, background = -1;
        SplitAttribute(c.attribute, foreground, background);
        EXPECT_EQ(foreground, c.foreground) << "attribute " << c.attribute;
        EXPECT_EQ(background, c.background) << "attribute " << c.attribute;
    }
}

TEST(SplitAttribute, UndoesComposeForEveryColourPair)
{
    for (int16_t f = 0; f < 32; ++f)
        for (int16_t b = 0; b < 8; ++b) {
            int16_t foreground, background;
            SplitAttribute(ComposeAttribute(f, b), foreground, background);
            EXPECT_EQ(foreground, f);
            EXPECT_EQ(background, b);
        }
    for (int16_t a = 0; a < 256; ++a) {
        int16_t foreground, background;
        SplitAttribute(a, foreground, background);
        EXPECT_EQ(ComposeAttribute(foreground, background), a);
    }
}

using WaitRetraceTest = SimulatedScreen;

TEST_F(WaitRetraceTest, CountsRetraceStartsWithInterruptsOffPerStep)
{
    WaitRetrace(0);
    EXPECT_EQ(SimulatedPc::StatusPortReads(), 0u);
    EXPECT_EQ(SimulatedPc::InterruptsDisabled(), 0u);

    const uint16_t counts[] = {1, 2, 3};
    for (uint16_t n : counts) {
        ResetPc();
        WaitRetrace(n);
        EXPECT_EQ(SimulatedPc::RetraceStarts(), (n + 1) * 25u) << "count " << n;
        EXPECT_EQ(SimulatedPc::InterruptsDisabled(), (n + 1) * 25u);
        EXPECT_TRUE(SimulatedPc::InterruptsEnabled());
    }
}

TEST_F(WaitRetraceTest, UsesTheStatusPortOfTheMonochromeAdapter)
{
    SimulatedPc::SetCrtPort(0x3B4);
    WaitRetrace(1);
    EXPECT_EQ(SimulatedPc::RetraceStarts(), 50u);
}

using PrintAtTest = SimulatedScreen;

TEST_F(PrintAtTest, WritesGlyphsAndAttributeWithoutTouchingCursor)
{
    FillPattern();
    SimulatedPc::Memory()[0x450] = 7;
    SimulatedPc::Memory()[0x451] = 3;
    const uint8_t text[] = {'A', 13, 10, 7, 0, 'Z'};
    std::vector<uint8_t> before = SimulatedPc::TextPage();
    PrintAt(text, 6, 2, 5, 0x130);
    for (int i = 0; i < 6; ++i) {
        EXPECT_EQ(Char(2, 5 + i), text[i]);
        EXPECT_EQ(Attr(2, 5 + i), 0x30);
    }
    EXPECT_EQ(ChangedCells(before, SimulatedPc::TextPage()).size(), 6u);
    EXPECT_EQ(SimulatedPc::CursorRow(), 4);
    EXPECT_EQ(SimulatedPc::CursorColumn(), 8);
}

TEST_F(PrintAtTest, EmptyTextWritesNothing)
{
    FillPattern();
    PrintAt("", 3, 3, 0x4F);
    EXPECT_EQ(SimulatedPc::TextPage(), Pattern());
}

TEST_F(PrintAtTest, RunsOnIntoTheNextRowWithoutClipping)
{
    PrintAt("AB", 1, 80, 0x1F);
    EXPECT_EQ(Char(1, 80), 'A');
    EXPECT_EQ(Char(2, 1), 'B');
    EXPECT_EQ(Attr(2, 1), 0x1F);
}

TEST_F(PrintAtTest, UsesTheColumnCountOfTheMode)
{
    SimulatedPc::SetColumns(40);
    PrintAt("Q", 2, 1, 0x07);
    EXPECT_EQ(SimulatedPc::Memory()[0xB8000 + 2 * 40], 'Q');
    EXPECT_EQ(SimulatedPc::Memory()[0xB8000 + 2 * 80], ' ');
}

TEST_F(PrintAtTest, ChoosesTheMonochromePageByTheCrtPort)
{
    SimulatedPc::SetCrtPort(0x3B4);
    PrintAt("M", 1, 1, 0x07);
    EXPECT_EQ(SimulatedPc::Memory()[0xB0000], 'M');
    EXPECT_EQ(SimulatedPc::Memory()[0xB8000], ' ');
    SimulatedPc::SetCrtPort(0x3D4);
    PrintAt("C", 1, 1, 0x07);
    EXPECT_EQ(SimulatedPc::Memory()[0xB8000], 'C');
}

} // namespace
