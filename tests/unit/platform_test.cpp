// The console and keyboard operations the pop-up relies on.
#include "platform/console.h"
#include "platform/keyboard.h"
#include "screen_fixture.h"

namespace {

using ConsoleTest = SimulatedScreen;

TEST_F(ConsoleTest, WritesGlyphsInTheConsoleColoursAndMovesTheCursor)
{
    SetConsoleCursor(3, 5);
    SetConsoleColours(30, 1);
    const uint8_t text[] = {'a', 7, 13, 10, 8, 0};
    WriteConsoleText(text, 6);
    for (int i = 0; i < 6; ++i) {
        EXPECT_EQ(Char(3, 5 + i), text[i]);
        EXPECT_EQ(Attr(3, 5 + i), 0x9E);
    }
    EXPECT_EQ(SimulatedPc::CursorRow(), 3);
    EXPECT_EQ(SimulatedPc::CursorColumn(), 11);
    EXPECT_EQ(ReadCellCharacter(3, 6), 7);
    EXPECT_EQ(ReadCellAttribute(3, 6), 0x9E);
    EXPECT_EQ(SimulatedPc::CursorColumn(), 11);   // reading moves nothing
}

// On a monochrome adapter (CRT controller at 3B4h) the page is at B000h;
// the colour page's memory is not touched.
TEST_F(ConsoleTest, AMonochromeAdapterGetsItsOwnPage)
{
    SimulatedPc::SetCrtPort(0x3B4);
    SimulatedPc::SetVideoMode(7);
    std::vector<uint8_t> colour(4000, 0x55);
    SimulatedPc::SetTextPage(colour, 0xB800);
    EXPECT_EQ(0xB000, TextPageSegment());
    SetConsoleColours(15, 0);
    SetConsoleCursor(25, 1);
    WriteConsoleString("mono");
    EXPECT_EQ('m', SimulatedPc::CellCharacter(25, 1, 0xB000));
    EXPECT_EQ(0x0F, SimulatedPc::CellAttribute(25, 4, 0xB000));
    EXPECT_EQ('o', ReadCellCharacter(25, 4));
    WriteConsoleNewLine();   // scrolls the mono page
    EXPECT_EQ('m', SimulatedPc::CellCharacter(24, 1, 0xB000));
    ClearConsole();
    EXPECT_EQ(' ', SimulatedPc::CellCharacter(24, 1, 0xB000));
    EXPECT_EQ(colour, SimulatedPc::TextPage(0xB800));
}

TEST_F(ConsoleTest, WrapsAtColumnEightyAndNeverScrollsOnTheLastCell)
{
    FillPattern();
    SetConsoleCursor(2, 79);
    WriteConsoleString("xyz");
    EXPECT_EQ(Text(2, 79, 2), "xy");
    EXPECT_EQ(Char(3, 1), 'z');
    EXPECT_EQ(SimulatedPc::CursorRow(), 3);
    EXPECT_EQ(SimulatedPc::CursorColumn(), 2);

    std::vector<uint8_t> row(80, 'L');
    SetConsoleCursor(25, 1);
    WriteConsoleText(row.data(), 80);
    EXPECT_EQ(Text(25, 1, 80), std::string(80, 'L'));
    std::vector<uint8_t> page = SimulatedPc::TextPage();
    std::vector<uint8_t> pattern = Pattern();
    EXPECT_TRUE(std::equal(pattern.begin() + 160 * 3, pattern.begin() + 160 * 24, page.begin() + 160 * 3));
    EXPECT_EQ(SimulatedPc::CursorRow(), 25);
    EXPECT_EQ(SimulatedPc::CursorColumn(), 80);
}

TEST_F(ConsoleTest, NewLineScrollsOnlyFromTheLastRow)
{
    FillPattern();
    SetConsoleColours(7, 1);
    SetConsoleCursor(10, 40);
    WriteConsoleNewLine();
    EXPECT_EQ(SimulatedPc::CursorRow(), 11);
    EXPECT_EQ(SimulatedPc::CursorColumn(), 1);
    EXPECT_EQ(SimulatedPc::TextPage(), Pattern());

    SetConsoleCursor(25, 7);
    WriteConsoleNewLine();
    std::vector<uint8_t> page = SimulatedPc::TextPage();
    std::vector<uint8_t> pattern = Pattern();
    EXPECT_TRUE(std::equal(pattern.begin() + 160, pattern.end(), page.begin()));
    for (int column = 1; column <= 80; ++column) {
        EXPECT_EQ(Char(25, column), ' ');
        EXPECT_EQ(Attr(25, column), 0x17);
    }
    EXPECT_EQ(SimulatedPc::CursorRow(), 25);
}

TEST_F(ConsoleTest, NumbersHaveASignPlaceAndATrailingBlank)
{
    const std::pair<int16_t, std::string> cases[] = {
        {24, " 24 "}, {0, " 0 "}, {-5, "-5 "}, {32767, " 32767 "}, {-32768, "-32768 "}};
    for (const auto& c : cases) {
        ResetPc();
        WriteConsoleNumber(c.first);
        EXPECT_EQ(Text(1, 1, static_cast<int>(c.second.size()) + 1), c.second + " ") << c.first;
    }
}

TEST_F(ConsoleTest, ClearFillsTheColourAndHomesTheCursor)
{
    FillPattern();
    SetConsoleColours(7, 0);
    SetConsoleCursor(9, 9);
    ClearConsole();
    for (int i = 0; i < 2000; ++i) {
        ASSERT_EQ(SimulatedPc::TextPage()[2 * i], ' ');
        ASSERT_EQ(SimulatedPc::TextPage()[2 * i + 1], 0x07);
    }
    EXPECT_EQ(SimulatedPc::CursorRow(), 1);
    EXPECT_EQ(SimulatedPc::CursorColumn(), 1);
}

using KeyboardTest = SimulatedScreen;

TEST_F(KeyboardTest, KeysBecomeOneOrTwoByteStrings)
{
    struct Case {
        uint8_t character, scan;
        std::vector<uint8_t> key;
        uint8_t byte;   // what the print menu's read gives
    };
    const Case cases[] = {
        {'a', 0x1E, {'a'}, 'a'},
        {13, 0x1C, {13}, 13},
        {0, 0x48, {0, 0x48}, 0},       // Up
        {0xE0, 0x48, {0, 0x48}, 0},    // grey Up
        {0, 0x1E, {0, 0x1E}, 0},       // Alt-A
        {0xE0, 0, {0xE0}, 0xE0},       // alpha typed on the numeric pad
    };
    for (const Case& c : cases) {
        SimulatedPc::PushKey(c.character, c.scan);
        KeyString key;
        PollKey(key);
        EXPECT_EQ(std::vector<uint8_t>(key.bytes, key.bytes + key.length), c.key) << int(c.character);
        SimulatedPc::PushKey(c.character, c.scan);
        EXPECT_EQ(ReadKeyByte(), c.byte) << int(c.character);
    }
    KeyString none;
    PollKey(none);
    EXPECT_EQ(none.length, 0);
}

TEST_F(KeyboardTest, WaitTakesAnExtendedKeyWhole)
{
    SimulatedPc::PushKey(0, 0x50);
    SimulatedPc::PushKey('q', 0x10);
    WaitForKey();
    KeyString key;
    PollKey(key);
    ASSERT_EQ(key.length, 1);
    EXPECT_EQ(key.bytes[0], 'q');
}

TEST_F(KeyboardTest, UpperCaseChangesOnlyLetters)
{
    uint8_t text[] = {'a', 'z', 'A', '{', '`', 0, 104, 0x84, '1'};
    UpperCase(text, sizeof text);
    const uint8_t expected[] = {'A', 'Z', 'A', '{', '`', 0, 72, 0x84, '1'};
    EXPECT_EQ(std::vector<uint8_t>(text, text + sizeof text),
              std::vector<uint8_t>(expected, expected + sizeof expected));
}

} // namespace
