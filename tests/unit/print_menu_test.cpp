#include "popup_fixture.h"

namespace {

using PrintMenuTest = PopupTest;

const std::string CrLf = "\r\n";

std::string Row(int row) { return PopupTest::RowText(PopupTest::Screen(), row); }

// Tags rows 2 and 3 (ordinary text, 80 printable bytes each).
std::vector<Key> TagTwo() { return {Keys::Down, Keys::Char('t'), Keys::Char('t')}; }

std::vector<Key> With(std::vector<Key> keys, std::initializer_list<Key> more)
{
    keys.insert(keys.end(), more);
    return keys;
}

TEST_F(PrintMenuTest, EachOptionSendsItsStream)
{
    const std::string lines80 = Row(2) + CrLf + CrLf + Row(3) + CrLf + CrLf;
    const std::string lines150 = Row(2) + CrLf + Row(3) + CrLf;
    struct Case {
        char option;
        std::string stream;
    };
    const Case cases[] = {
        {'1', lines80},
        {'2', "\x0F" + lines150},
        {'3', lines80},
        {'4', "\x1B&k2S" + lines150 + "\x1B" "E"},
        {'5', ""},
        {'9', ""},
    };
    for (const Case& c : cases) {
        SetUp();
        Popup(With(TagTwo(), {Keys::Char('p'), Keys::Char(c.option), Keys::Char('e')}));
        EXPECT_EQ(Printed(), c.stream) << "option " << c.option;
        // Printed lines stay tagged and reach the file.
        EXPECT_EQ(SavedFile(), Row(2) + CrLf + Row(3) + CrLf) << "option " << c.option;
    }
}

TEST_F(PrintMenuTest, ExtendedKeysAndEscPrintNothing)
{
    const Key keys[] = {Keys::Esc, Keys::Up, Keys::F1, Keys::Enter};
    for (Key key : keys) {
        SetUp();
        Popup(With(TagTwo(), {Keys::Char('p'), key, Keys::Char('e')}));
        EXPECT_EQ(Printed(), "") << int(key.character) << "/" << int(key.scan);
    }
}

TEST_F(PrintMenuTest, CompressedWidthLastsForThePopup)
{
    Popup(With(TagTwo(), {Keys::Char('p'), Keys::Char('2'), Keys::Char('p'), Keys::Char('1'), Keys::Char('e')}));
    const std::string lines150 = Row(2) + CrLf + Row(3) + CrLf;
    EXPECT_EQ(Printed(), "\x0F" + lines150 + lines150);

    // The next wake-up starts again at width 80.
    SimulatedPc::SetTextPage(Screen());
    size_t before = Printed().size();
    Popup(With(TagTwo(), {Keys::Char('p'), Keys::Char('1'), Keys::Char('e')}));
    EXPECT_EQ(Printed().substr(before), Row(2) + CrLf + CrLf + Row(3) + CrLf + CrLf);
}

TEST_F(PrintMenuTest, EmptyListSendsOnlyTheSetUpBytes)
{
    const std::pair<char, std::string> cases[] = {
        {'1', ""}, {'2', "\x0F"}, {'3', ""}, {'4', "\x1B&k2S\x1B" "E"}};
    for (const auto& c : cases) {
        SetUp();
        Popup({Keys::Char('p'), Keys::Char(c.first), Keys::Char('e')});
        EXPECT_EQ(Printed(), c.second) << c.first;
    }
}

TEST_F(PrintMenuTest, ControlCodesAreSentButNotCounted)
{
    // Row 5 holds eight control codes: 72 counted bytes never reach 80.
    std::vector<Key> keys = {Keys::Down, Keys::Down, Keys::Down, Keys::Down, Keys::Char('t'),
                             Keys::Char('p'), Keys::Char('1'), Keys::Char('e')};
    Popup(keys);
    EXPECT_EQ(Printed(), Row(5) + CrLf);
}

TEST_F(PrintMenuTest, MenuShowsWhileItWaitsAndLeavesNothing)
{
    std::vector<uint8_t> menu, after;
    Popup({Keys::Down, Keys::Char('p'), Keys::Char('5'), Keys::Char('e')}, [&](size_t taken) {
        if (taken == 2)
            menu = SimulatedPc::TextPage();
        if (taken == 3)
            after = SimulatedPc::TextPage();
    });
    const char* lines[] = {"1) Print to Epson ", "2) Print to Epson, compressed print",
                           "3) Print to HP Laser", "4) Print to HP Laser, Compressed print",
                           "5) Abort "};
    for (int i = 0; i < 5; ++i) {
        std::string text = RowText(menu, 5 + i).substr(19, std::string(lines[i]).size());
        EXPECT_EQ(text, lines[i]);
        EXPECT_EQ(AttrAt(menu, 5 + i, 20), 48);
        EXPECT_EQ(AttrAt(menu, 5 + i, 19), 63);
    }
    EXPECT_EQ(RowText(menu, 4).substr(14, 50), "\xC9" + std::string(48, '\xCD') + "\xBB");
    EXPECT_EQ(AttrAt(menu, 11, 66), 8);
    EXPECT_EQ(AttrAt(menu, 12, 66), AttrAt(Screen(), 12, 66));
    std::vector<uint8_t> expected = Screen();
    expected[160 + 1] = HighlightAttr;
    EXPECT_EQ(after, expected);
}

// How the channel ends lines: an automatic line end at the width, one before
// a string that would not fit, none before one longer than the width.
TEST_F(PrintMenuTest, ChannelLineEnds)
{
    ResetPrinterChannel();
    const uint8_t five[5] = {'a', 'b', 'c', 'd', 'e'};
    PrinterColumn = 77;
    SendPrinterString(five, 5, false);   // 77 + 5 > 80: line end first
    EXPECT_EQ(Printed(), "\r\nabcde");
    EXPECT_EQ(PrinterColumn, 5);

    std::vector<uint8_t> long100(100, 'z');
    SendPrinterString(long100.data(), 100, false);   // longer than the width: no line end first
    EXPECT_EQ(Printed(), "\r\nabcde" + std::string(75, 'z') + CrLf + std::string(25, 'z'));
    EXPECT_EQ(PrinterColumn, 25);

    SetPrinterChannelWidth("LPT2:", 150);
    EXPECT_EQ(PrinterLineWidth, 80);
    SetPrinterChannelWidth("lpt1:", 150);
    EXPECT_EQ(PrinterLineWidth, 150);
}

// A line end the printer failed leaves the channel's column at the width.
// A choice's set-up bytes then count at the width in force when they go:
// "2" sets its width first, so its byte 15 goes at once; "4" sends its
// bytes first, at width 80, which ends the line before them.
TEST_F(PrintMenuTest, EachChoiceCountsItsSetUpBytesAtItsOwnWidth)
{
    const std::pair<char, std::string> cases[] = {
        {'2', "\x0F" + CrLf + Row(2) + CrLf},
        {'4', CrLf + "\x1B&k2S" + Row(2) + CrLf + "\x1B" "E"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.first);
        SetUp();
        SimulatedPc::SetPrinterStatus(0x29, 80);   // the line's 80 bytes, not its CR
        Popup({Keys::Down, Keys::Char('t'), Keys::Char('p'), Keys::Char('1'), Keys::Char(' '),
               Keys::Char('p'), Keys::Char(c.first), Keys::Char('e')},
              [&](size_t taken) {
                  if (taken == 5)
                      SimulatedPc::SetPrinterStatus(0x90);
              });
        EXPECT_EQ(Printed(), Row(2) + c.second);
    }
}

// A printer error: the report until a key, the screen under it back, and
// the viewer goes on with its tag list: P can be tried again, E saves.
TEST_F(PrintMenuTest, APrinterErrorIsReportedAndTheViewerGoesOn)
{
    struct Case {
        uint8_t status;
        int error;
    };
    const Case cases[] = {
        {0x20, 27}, {0x08, 57}, {0x01, 24}, {0x29, 27}, {0x09, 57}, {0x11, 24}, {0xB8, 27},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(int(c.status));
        SetUp();
        WriteSavedFile("old\r\n");
        SimulatedPc::SetPrinterStatus(c.status, 10);
        std::vector<uint8_t> beforePrint, report, afterReport;
        int reportRow = 0, reportColumn = 0;
        // Tag rows 2 and 3, P 1: the report; a key; then P 1 again with the
        // printer back, and E.
        std::vector<Key> keys = With(TagTwo(), {Keys::Char('p'), Keys::Char('1'), Keys::Char(' '),
                                               Keys::Char('p'), Keys::Char('1'), Keys::Char('e')});
        SimulatedPc::RunResult result = Popup(keys, [&](size_t taken) {
            if (taken == 3)
                beforePrint = SimulatedPc::TextPage();
            if (taken == 5) {
                report = SimulatedPc::TextPage();
                reportRow = SimulatedPc::CursorRow();
                reportColumn = SimulatedPc::CursorColumn();
            }
            if (taken == 6) {
                afterReport = SimulatedPc::TextPage();
                SimulatedPc::SetPrinterStatus(0x90);
            }
        });
        EXPECT_FALSE(result.ended);
        ASSERT_FALSE(report.empty());
        // The report stands on the cursor's row from column 2, in the colours
        // of that row's first cell, over the menu that says it was printing.
        std::string text = "Error # " + std::to_string(c.error) + " Just occured";
        EXPECT_EQ(RowText(report, 4).substr(1, text.size()), text);
        EXPECT_EQ(AttrAt(report, 4, 2), AttrAt(Screen(), 4, 1));
        EXPECT_EQ(reportRow, 5);
        EXPECT_EQ(reportColumn, 1);
        EXPECT_EQ(RowText(report, 7).substr(19, 11), "Printing...");
        // After the key the viewer's screen is back as before P.
        EXPECT_EQ(afterReport, beforePrint);
        // The first try stopped at the failing byte; the second printed all.
        // (The channel still counts the 10 columns sent: a line end first.)
        EXPECT_EQ(Printed(), Row(2).substr(0, 10) + CrLf + Row(2) + CrLf + CrLf + Row(3) + CrLf + CrLf);
        EXPECT_EQ(SavedFile(), "old\r\n" + Row(2) + CrLf + Row(3) + CrLf);
        EXPECT_FALSE(AnyFileOpen());
        EXPECT_EQ(TagCount, 0);
    }
}

// On the last row the report's line end does not scroll the viewer's screen.
TEST_F(PrintMenuTest, APrinterErrorOnTheLastRowLeavesTheScreenInPlace)
{
    SimulatedPc::SetPrinterStatus(0x29);
    std::vector<Key> keys(24, Keys::Down);
    keys = With(keys, {Keys::Char('t'), Keys::Char('p'), Keys::Char('1'), Keys::Char(' '), Keys::Char('e')});
    std::vector<uint8_t> beforePrint, report, afterReport;
    Popup(keys, [&](size_t taken) {
        if (taken == 25)
            beforePrint = SimulatedPc::TextPage();
        if (taken == 27)
            report = SimulatedPc::TextPage();
        if (taken == 28)
            afterReport = SimulatedPc::TextPage();
    });
    EXPECT_EQ(RowText(report, 25).substr(1, 23), "Error # 27 Just occured");
    EXPECT_EQ(RowText(report, 1), RowText(beforePrint, 1));
    EXPECT_EQ(afterReport, beforePrint);
}

} // namespace
