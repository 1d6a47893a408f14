#include "popup_fixture.h"
#include "viewer/help.h"

namespace {

using ViewerTest = PopupTest;

// Where the cursor stands when the viewer waits for the key after a script.
TEST_F(ViewerTest, KeyDispatchMovesTheRowCursor)
{
    struct Case {
        const char* what;
        std::vector<Key> keys;
        int16_t row;
    };
    std::vector<Key> thirty(30, Keys::Down);
    std::vector<Key> thirtyEnter(30, Keys::Enter);
    const Case cases[] = {
        {"up on row 1", {Keys::Up}, 1},
        {"down twice", {Keys::Down, Keys::Down}, 3},
        {"down stops at 25", thirty, 25},
        {"enter stops at 25", thirtyEnter, 25},
        {"down then up", {Keys::Down, Keys::Down, Keys::Up}, 2},
        {"alt-f1 acts as up", {Keys::Down, Keys::Down, Keys::AltF1}, 2},
        {"alt-f9 acts as down", {Keys::AltF9, Keys::AltF9}, 3},
        {"grey arrows", {Keys::GreyDown, Keys::GreyDown, Keys::GreyUp}, 2},
        {"other keys do nothing",
         {Keys::Down, Keys::Left, Keys::Right, Keys::PgUp, Keys::PgDn, Keys::Home, Keys::End,
          Keys::Ins, Keys::Del, Keys::Esc, Keys::Backspace, Keys::AltA, Keys::Char('1'),
          Keys::Char('q'), Keys::Char(' ')},
         2},
    };
    for (const Case& c : cases) {
        SetUp();
        int16_t row = -1;
        size_t count = c.keys.size();
        SimulatedPc::RunResult result = Viewer(c.keys, [&](size_t taken) {
            if (taken == count) {
                row = CursorRow;
                SimulatedPc::PushKey('e', 0x12);
            }
        });
        EXPECT_FALSE(result.starved || result.ended) << c.what;   // returned on the E
        EXPECT_EQ(row, c.row) << c.what;
        EXPECT_EQ(SimulatedPc::TextPage(), Screen()) << c.what;
    }
}

TEST_F(ViewerTest, EndsOnEOrXInEitherCase)
{
    const std::pair<Key, ViewerEnd> enders[] = {
        {Keys::Char('e'), ViewerEnd::Close}, {Keys::Char('E'), ViewerEnd::Close},
        {Keys::Char('x'), ViewerEnd::Remove}, {Keys::Char('X'), ViewerEnd::Remove}};
    for (const auto& [key, expected] : enders) {
        SetUp();
        bool looked = false;
        ViewerEnd end = ViewerEnd::Close;
        RunKeys({Keys::Down, key}, [&](size_t taken) { looked = taken > 1; }, [&] { end = RunLineViewer(); });
        EXPECT_FALSE(looked) << "the viewer asked for a key after " << key.character;
        EXPECT_EQ(end, expected) << key.character;
        ASSERT_EQ(LastKey.length, 1);
        EXPECT_EQ(LastKey.bytes[0], key.character & ~0x20);
    }
}

TEST_F(ViewerTest, HighlightsOnlyColumnOneAndGivesEveryAttributeBack)
{
    for (int attribute = 0; attribute < 256; ++attribute) {
        ResetPc();
        std::vector<uint8_t> screen = Screen();
        screen[160 * 2 + 1] = static_cast<uint8_t>(attribute);   // row 3, column 1
        SimulatedPc::SetTextPage(screen);
        std::vector<uint8_t> highlighted;
        Viewer({Keys::Down, Keys::Down, Keys::Char('e')}, [&](size_t taken) {
            if (taken == 2)
                highlighted = SimulatedPc::TextPage();
        });
        std::vector<uint8_t> expected = screen;
        expected[160 * 2 + 1] = HighlightAttr;
        ASSERT_EQ(highlighted, expected) << "attribute " << attribute;
        ASSERT_EQ(SimulatedPc::TextPage(), screen) << "attribute " << attribute;
    }
}

TEST_F(ViewerTest, ControlCodeGlyphsInColumnOneStayPut)
{
    const uint8_t codes[] = {0, 7, 8, 9, 10, 13, 26, 27};
    for (uint8_t code : codes) {
        ResetPc();
        std::vector<uint8_t> screen = Screen();
        screen[0] = code;
        SimulatedPc::SetTextPage(screen);
        Viewer({Keys::Char('x')}, [&](size_t taken) {
            if (taken == 0) {
                EXPECT_EQ(SimulatedPc::CellCharacter(1, 1), code);
                EXPECT_EQ(SimulatedPc::CursorRow(), 1);
                EXPECT_EQ(SimulatedPc::CursorColumn(), 2);
            }
        });
        EXPECT_EQ(SimulatedPc::TextPage(), screen) << int(code);
    }
}

TEST_F(ViewerTest, EveryRunStartsOnRowOneAndLeavesTheCursorCellColours)
{
    Viewer({Keys::Down, Keys::Down, Keys::Down, Keys::Char('e')});
    EXPECT_EQ(ConsoleAttribute(), AttrAt(Screen(), 4, 1));
    int16_t firstRow = 0;
    Viewer({Keys::Char('e')}, [&](size_t taken) {
        if (taken == 0)
            firstRow = CursorRow;
    });
    EXPECT_EQ(firstRow, 1);
}

TEST_F(ViewerTest, HelpOpensOverTheScreenAndAnyKeyClosesItWithoutActing)
{
    const Key closers[] = {Keys::Char('x'), Keys::Char('E'), Keys::Char('t'), Keys::Char('p'),
                           Keys::F1, Keys::Down, Keys::Up};
    for (Key closer : closers) {
        SetUp();
        std::vector<uint8_t> atHelp, afterHelp;
        int16_t rowAfter = 0;
        SimulatedPc::RunResult result =
            Viewer({Keys::Down, Keys::F1, closer, Keys::Char('e')}, [&](size_t taken) {
                if (taken == 2)
                    atHelp = SimulatedPc::TextPage();
                if (taken == 3) {
                    afterHelp = SimulatedPc::TextPage();
                    rowAfter = CursorRow;
                }
            });
        ASSERT_FALSE(atHelp.empty());
        // The window covers rows 4-14, columns 15-66 and nothing else; the
        // row cursor is undrawn while it shows.
        std::vector<uint8_t> expected = Screen();
        for (int row = 1; row <= 25; ++row)
            for (int column = 1; column <= 80; ++column) {
                bool inside = row >= 4 && row <= 14 && column >= 15 && column <= 66;
                int at = 160 * (row - 1) + 2 * (column - 1);
                if (!inside) {
                    ASSERT_EQ(atHelp[at], expected[at]) << row << "," << column;
                    ASSERT_EQ(atHelp[at + 1], expected[at + 1]) << row << "," << column;
                }
            }
        EXPECT_EQ(atHelp[160 * 4 + 2 * 19], 0x18);   // the up arrow glyph at row 5, column 20
        expected[160 * 1 + 1] = HighlightAttr;
        EXPECT_EQ(afterHelp, expected) << "closed with " << int(closer.character);
        EXPECT_EQ(rowAfter, 2);
        EXPECT_FALSE(result.starved || result.ended);
    }
}

// Sampled around the help window alone: the viewer redraws its own cursor
// afterwards and would hide a change.
TEST_F(ViewerTest, HelpLeavesTheConsoleColoursAndCursorAsItFoundThem)
{
    uint8_t colourBefore = 0, colourAfter = 0;
    int rowAfter = 0, columnAfter = 0;
    SimulatedPc::RunResult result = RunKeys({Keys::Char('x')}, nullptr, [&] {
        SetConsoleColours(14, 1);
        SetConsoleCursor(20, 50);
        colourBefore = ConsoleAttribute();
        ShowHelp();
        colourAfter = ConsoleAttribute();
        rowAfter = SimulatedPc::CursorRow();
        columnAfter = SimulatedPc::CursorColumn();
    });
    EXPECT_FALSE(result.starved);
    EXPECT_EQ(colourBefore, colourAfter);
    EXPECT_EQ(20, rowAfter);
    EXPECT_EQ(50, columnAfter);
    EXPECT_EQ(Screen(), SimulatedPc::TextPage());
}

// The viewer's trap ends with the viewer: a later error gets the default
// report, not the viewer's.
TEST_F(ViewerTest, TheErrorTrapIsGoneOnceTheViewerReturns)
{
    SimulatedPc::RunResult result = RunKeys({Keys::Char('e')}, nullptr, [] {
        RunLineViewer();
        RaiseError(ErrorDiskFull);
    });
    EXPECT_TRUE(result.ended);
    EXPECT_EQ(61, result.exitCode);
    std::string page;
    for (int row = 1; row <= 25; ++row)
        page += RowText(SimulatedPc::TextPage(), row);
    EXPECT_NE(std::string::npos, page.find("Run-time Error 61 at "));
    EXPECT_EQ(std::string::npos, page.find("Just occured"));
}

TEST_F(ViewerTest, HelpPutsTaggedRowsBackGreen)
{
    std::vector<uint8_t> beforeHelp, afterHelp;
    Viewer({Keys::Down, Keys::Down, Keys::Down, Keys::Down, Keys::Down, Keys::Char('t'),
            Keys::F1, Keys::Char(' '), Keys::Char('e')},
           [&](size_t taken) {
               if (taken == 6)
                   beforeHelp = SimulatedPc::TextPage();
               if (taken == 8)
                   afterHelp = SimulatedPc::TextPage();
           });
    EXPECT_EQ(AttrAt(afterHelp, 6, 20), TaggedAttr);
    EXPECT_EQ(afterHelp, beforeHelp);
}

} // namespace
