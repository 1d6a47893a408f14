#include "screen/windows.h"

#include "screen/attributes.h"
#include "screen_fixture.h"
#include "viewer/help.h"

namespace {

struct Inside {
    int top, left, bottom, right;
};

std::ostream& operator<<(std::ostream& out, const Inside& i)
{
    return out << "(" << i.top << "," << i.left << "," << i.bottom << "," << i.right << ")";
}

class WindowTest : public SimulatedScreen {
protected:
    // The page as it must look with a double-framed box of colour 63 around
    // `inside` and a right shadow of attribute 8, drawn over `under`.
    static std::vector<uint8_t> BoxOver(std::vector<uint8_t> page, Inside in)
    {
        auto set = [&](int row, int column, int character, int attribute) {
            int at = 160 * (row - 1) + 2 * (column - 1);
            if (character >= 0)
                page[at] = static_cast<uint8_t>(character);
            page[at + 1] = static_cast<uint8_t>(attribute);
        };
        for (int row = in.top - 1; row <= in.bottom + 1; ++row)
            for (int column = in.left - 1; column <= in.right + 1; ++column) {
                bool top = row == in.top - 1, bottom = row == in.bottom + 1;
                bool left = column == in.left - 1, right = column == in.right + 1;
                int c = ' ';
                if (top)
                    c = left ? 0xC9 : right ? 0xBB : 0xCD;
                else if (bottom)
                    c = left ? 0xC8 : right ? 0xBC : 0xCD;
                else if (left || right)
                    c = 0xBA;
                set(row, column, c, 63);
            }
        for (int row = in.top; row <= in.bottom + 1; ++row)
            for (int column = in.right + 2; column <= in.right + 3; ++column)
                set(row, column, -1, 8);
        for (int column = in.left + 1; column <= in.right + 3; ++column)
            set(in.bottom + 2, column, -1, 8);
        return page;
    }

    // Draws with a pause after each pass and keeps the page of every pass.
    static std::vector<std::vector<uint8_t>> GrowthPasses(Inside in)
    {
        std::vector<std::vector<uint8_t>> passes;
        std::vector<uint8_t> last = SimulatedPc::TextPage();
        SimulatedPc::SetStatusPortHook([&] {
            std::vector<uint8_t> now = SimulatedPc::TextPage();
            if (now != last)
                passes.push_back(now);
            last = now;
        });
        DrawBox(in.top, in.left, in.bottom, in.right, 2, 63, 1, ShadowRight, 0, "");
        SimulatedPc::SetStatusPortHook(nullptr);
        return passes;
    }
};

TEST_F(WindowTest, PrintMenuBoxGrowsInThreePasses)
{
    FillPattern();
    std::vector<std::vector<uint8_t>> passes = GrowthPasses({5, 16, 9, 63});
    const Inside expected[] = {{6, 30, 8, 49}, {5, 20, 9, 59}, {5, 16, 9, 63}};
    ASSERT_EQ(passes.size(), 3u);
    for (size_t i = 0; i < 3; ++i)
        EXPECT_EQ(passes[i], BoxOver(Pattern(), expected[i])) << "pass " << i + 1 << " " << expected[i];

    // The finished box without pauses is the same picture.
    ResetPc();
    FillPattern();
    DrawBox(5, 16, 9, 63, 2, 63, -1, ShadowRight, 0, "");
    EXPECT_EQ(SimulatedPc::TextPage(), BoxOver(Pattern(), {5, 16, 9, 63}));
    EXPECT_EQ(SimulatedPc::StatusPortReads(), 0u);
}

TEST_F(WindowTest, HelpBoxGrowsInFourPasses)
{
    FillPattern();
    std::vector<std::vector<uint8_t>> passes = GrowthPasses({5, 16, 12, 63});
    const Inside expected[] = {{8, 34, 9, 45}, {7, 28, 10, 51}, {6, 22, 11, 57}, {5, 16, 12, 63}};
    ASSERT_EQ(passes.size(), 4u);
    for (size_t i = 0; i < 4; ++i)
        EXPECT_EQ(passes[i], BoxOver(Pattern(), expected[i])) << "pass " << i + 1 << " " << expected[i];
}

TEST_F(WindowTest, ShadowCellsOfTheFinishedMenuBox)
{
    FillPattern();
    DrawBox(5, 16, 9, 63, 2, 63, 0, ShadowRight, 0, "");
    EXPECT_EQ(Text(4, 15, 50), "\xC9" + std::string(48, '\xCD') + "\xBB");
    EXPECT_EQ(Text(10, 15, 50), "\xC8" + std::string(48, '\xCD') + "\xBC");
    for (int row = 5; row <= 10; ++row)
        for (int column = 65; column <= 66; ++column) {
            EXPECT_EQ(Attr(row, column), 8) << row << "," << column;
            EXPECT_EQ(Char(row, column), Pattern()[160 * (row - 1) + 2 * (column - 1)]);
        }
    for (int column = 17; column <= 66; ++column)
        EXPECT_EQ(Attr(11, column), 8) << column;
    EXPECT_NE(Attr(11, 16), 8);
    EXPECT_NE(Attr(4, 65), 8);
}

TEST_F(WindowTest, PausesAfterEveryPassIncludingTheLast)
{
    DrawBox(5, 16, 9, 63, 2, 63, 3, ShadowRight, 0, "");
    EXPECT_EQ(SimulatedPc::RetraceStarts(), 3u * 4 * 25);

    ResetPc();
    DrawBox(5, 16, 9, 63, 2, 63, 0, ShadowRight, 0, "");
    EXPECT_EQ(SimulatedPc::StatusPortReads(), 0u);
}

TEST_F(WindowTest, SavedWindowSizesAndPrefix)
{
    FillPattern();
    EXPECT_EQ(SavedWindowBytes(4, 15, 11, 66), 834);
    EXPECT_EQ(SavedWindowBytes(HelpTop, HelpLeft, HelpBottom, HelpRight), 1146);
    std::vector<uint8_t> menu(834 + 1, 0xEE), help(1146 + 1, 0xEE);
    SaveWindow(menu.data(), 4, 15, 11, 66);
    EXPECT_EQ(SavedWindowLength(menu.data()), 834);
    EXPECT_EQ(menu[0], 7);
    EXPECT_EQ(menu[1], 51);
    EXPECT_EQ(menu[834], 0xEE);   // nothing written past its length
    SaveWindow(help.data(), HelpTop, HelpLeft, HelpBottom, HelpRight);
    EXPECT_EQ(SavedWindowLength(help.data()), 1146);
    EXPECT_EQ(help[0], 10);
    EXPECT_EQ(help[1], 51);
    EXPECT_EQ(help[2], Char(4, 15));
    EXPECT_EQ(help[3], Attr(4, 15));
    EXPECT_EQ(help[1145], Attr(14, 66));
    EXPECT_EQ(help[1146], 0xEE);
}

TEST_F(WindowTest, RestoreWindowPutsBackExactlyAndCanMove)
{
    FillPattern();
    static uint8_t saved[834];
    SaveWindow(saved, 4, 15, 11, 66);
    DrawBox(5, 16, 9, 63, 2, 63, -1, ShadowRight, 0, "Title");
    RestoreWindow(saved, 4, 15);
    EXPECT_EQ(SimulatedPc::TextPage(), Pattern());

    SaveWindow(saved, 1, 1, 2, 3);
    RestoreWindow(saved, 20, 70);
    EXPECT_EQ(Text(20, 70, 3), Text(1, 1, 3));
    EXPECT_EQ(Text(21, 70, 3), Text(2, 1, 3));
    EXPECT_EQ(Attr(21, 72), Attr(2, 3));
}

TEST_F(WindowTest, StylesAndBlankFrames)
{
    struct Style {
        int style;
        const char* top;      // corner, line, corner
        const char* middle;   // side, blank, side
        const char* bottom;
    };
    const Style styles[] = {
        {1, "\xDA\xC4\xBF", "\xB3 \xB3", "\xC0\xC4\xD9"},
        {2, "\xC9\xCD\xBB", "\xBA \xBA", "\xC8\xCD\xBC"},
        {3, "\xD6\xC4\xB7", "\xBA \xBA", "\xD3\xC4\xBD"},
        {4, "\xD5\xCD\xB8", "\xB3 \xB3", "\xD4\xCD\xBE"},
        {5, "\xDC\xDC\xDC", "\xDD \xDE", "\xDF\xDF\xDF"},
        {0, "   ", "   ", "   "},
        {6, "   ", "   ", "   "},
    };
    for (const Style& s : styles) {
        ResetPc();
        FillPattern();
        DrawBox(3, 3, 4, 6, s.style, 0x1E, 0, 0, 0, "");
        auto frame = [](const char* three) {
            return std::string(1, three[0]) + std::string(4, three[1]) + std::string(1, three[2]);
        };
        EXPECT_EQ(Text(2, 2, 6), frame(s.top)) << "style " << s.style;
        EXPECT_EQ(Text(3, 2, 6), frame(s.middle)) << "style " << s.style;
        EXPECT_EQ(Text(4, 2, 6), frame(s.middle)) << "style " << s.style;
        EXPECT_EQ(Text(5, 2, 6), frame(s.bottom)) << "style " << s.style;
        for (int row = 2; row <= 5; ++row)
            for (int column = 2; column <= 7; ++column)
                EXPECT_EQ(Attr(row, column), 0x1E);
        // No shadow: nothing outside the frame changes.
        std::vector<uint8_t> expected = Pattern();
        std::vector<uint8_t> page = SimulatedPc::TextPage();
        for (int row = 2; row <= 5; ++row)
            for (int column = 2; column <= 7; ++column)
                for (int b = 0; b < 2; ++b)
                    expected[160 * (row - 1) + 2 * (column - 1) + b] = page[160 * (row - 1) + 2 * (column - 1) + b];
        EXPECT_EQ(page, expected) << "style " << s.style;
    }
}

TEST_F(WindowTest, TitlesAreCutToTheFrame)
{
    struct Case {
        int right;            // inside from column 10
        const char* title;
        const char* topLine;  // what row 4 shows from column 9
    };
    const Case cases[] = {
        {17, "Help", "\xC9[Help]\xCD\xCD\xBB"},           // width 8: room for 6
        {15, "Printing", "\xC9[Prin]\xBB"},              // width 6: cut to 4
        {11, "Anything", "\xC9[]\xBB"},                  // width 2: brackets only
        {10, "Anything", "\xC9\xCD\xBB"},                // width 1: no title
    };
    for (const Case& c : cases) {
        ResetPc();
        DrawBox(5, 10, 6, c.right, 2, 0x1F, 0, 0, 30, c.title);
        std::string expected = c.topLine;
        EXPECT_EQ(Text(4, 9, static_cast<int>(expected.size())), expected) << c.title;
        int cut = std::min(static_cast<int>(std::string(c.title).size()),
                           static_cast<int>(expected.size()) - 4);
        for (int i = 0; i < static_cast<int>(expected.size()); ++i) {
            bool titleCell = cut > 0 && i >= 2 && i < 2 + cut;
            EXPECT_EQ(Attr(4, 9 + i), titleCell ? ComposeAttribute(30, 1) : 0x1F)
                << c.title << " cell " << i;
        }
    }
}

TEST_F(WindowTest, LeftAndCharacterShadows)
{
    FillPattern();
    DrawBox(5, 10, 6, 20, 1, 0x1F, 0, ShadowLeftBlack, 0, "");
    for (int row = 5; row <= 7; ++row)
        for (int column = 7; column <= 8; ++column)
            EXPECT_EQ(Attr(row, column), 0) << row << "," << column;
    for (int column = 7; column <= 19; ++column)
        EXPECT_EQ(Attr(8, column), 0) << column;
    EXPECT_NE(Attr(8, 20), 0);
    EXPECT_EQ(Char(5, 7), Pattern()[160 * 4 + 12]);

    ResetPc();
    FillPattern();
    DrawBox(5, 10, 6, 20, 1, 0x1F, 0, ShadowLeftGrey, 0, "");
    EXPECT_EQ(Attr(6, 8), 8);
    EXPECT_EQ(Attr(8, 19), 8);

    ResetPc();
    FillPattern();
    DrawBox(5, 10, 6, 20, 1, 0x1F, 0, 0x70, 0, "");
    for (int row = 5; row <= 7; ++row)
        EXPECT_EQ(Text(row, 7, 2), "\xB0\xB0") << row;
    EXPECT_EQ(Text(8, 7, 13), std::string(13, '\xB0'));
    EXPECT_EQ(Attr(8, 19), 0x70);
    EXPECT_EQ(Char(8, 20), Pattern()[160 * 7 + 38]);
}

TEST_F(WindowTest, HelpWindowFinishedScreen)
{
    FillPattern();
    DrawHelpWindow();
    EXPECT_EQ(Text(4, 15, 50), "\xC9" + std::string(48, '\xCD') + "\xBB");
    EXPECT_EQ(Text(13, 15, 50), "\xC8" + std::string(48, '\xCD') + "\xBC");
    const char* lines[] = {
        "\x18 up arrow   - Move 1 row Up",
        "\x19 down arrow - Move 1 row Down",
        "F1           - This screen",
        "E            - End the program",
        "X            - Quit & remove from memory",
        "T            - Tag a line",
        "U            - UnTag a line",
        "P            - Print tagged lines",
    };
    for (int i = 0; i < 8; ++i) {
        int row = 5 + i;
        std::string line = lines[i];
        std::string expected = "\xBA    " + line + std::string(44 - line.size(), ' ') + "\xBA";
        EXPECT_EQ(Text(row, 15, 50), expected) << "row " << row;
        EXPECT_EQ(Char(row, 33), '-') << "row " << row;
        for (int column = 15; column <= 64; ++column) {
            bool text = column >= 20 && column < 20 + static_cast<int>(line.size());
            EXPECT_EQ(Attr(row, column), text ? 0x30 : 0x3F) << row << "," << column;
        }
    }
    EXPECT_EQ(Char(9, 59), 'y');
    for (int row = 5; row <= 13; ++row)
        EXPECT_EQ(Attr(row, 65) + Attr(row, 66), 16) << row;
    for (int column = 17; column <= 66; ++column)
        EXPECT_EQ(Attr(14, column), 8) << column;
}

} // namespace
