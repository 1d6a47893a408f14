#include "popup_fixture.h"

namespace {

using SavedLinesTest = PopupTest;

const std::string CrLf = "\r\n";

std::string Row(int row) { return PopupTest::RowText(PopupTest::Screen(), row); }

TEST_F(SavedLinesTest, FirstPopupCreatesAnEmptyFile)
{
    EXPECT_FALSE(SavedFileExists());
    SimulatedPc::RunResult result = Popup({Keys::Char('e')});
    EXPECT_FALSE(result.ended);
    EXPECT_TRUE(SavedFileExists());
    EXPECT_EQ(SavedFile(), "");
    EXPECT_FALSE(AnyFileOpen());
}

TEST_F(SavedLinesTest, TaggedLinesAreAppendedByteForByte)
{
    WriteSavedFile("earlier\r\n");
    // Rows 3 (full width), 4 and 5 (control codes 0, 9, 13, 26 ...).
    Popup({Keys::Down, Keys::Down, Keys::Char('t'), Keys::Char('t'), Keys::Char('t'), Keys::Char('e')});
    std::string expected = "earlier\r\n" + Row(3) + CrLf + Row(4) + CrLf + Row(5) + CrLf;
    EXPECT_EQ(SavedFile(), expected);
    EXPECT_EQ(SavedFile().size(), 9u + 3 * 82);
    EXPECT_EQ(TagCount, 0);
    for (const TaggedLine& line : TagList)
        EXPECT_EQ(line.TextLength, 0);
}

// A closed file can wait in DOS's buffers; committed, it is on the disk
// when the pop-up ends, however it ends.
TEST_F(SavedLinesTest, TheFileIsCommittedWithEveryLineBeforeThePopupEnds)
{
    struct Case {
        const char* what;
        std::vector<Key> keys;
        uint8_t printerStatus;
    };
    const Case cases[] = {
        {"E", {Keys::Char('t'), Keys::Char('t'), Keys::Char('e')}, 0x90},
        {"X", {Keys::Char('t'), Keys::Char('t'), Keys::Char('x')}, 0x90},
        {"printer error",
         {Keys::Char('t'), Keys::Char('t'), Keys::Char('p'), Keys::Char('1'), Keys::Char(' '), Keys::Char('e')},
         0x29},
        {"nothing tagged", {Keys::Char('e')}, 0x90},
    };
    for (const Case& c : cases) {
        SetUp();
        WriteSavedFile("earlier\r\n");
        SimulatedPc::SetPrinterStatus(c.printerStatus, 10);
        Popup(c.keys);
        EXPECT_EQ(SimulatedPc::CommittedSize("C:\\SAVED.TXT"), static_cast<long>(SavedFile().size())) << c.what;
        EXPECT_GT(SavedFile().size(), c.keys.size() > 1 ? 9u : 8u) << c.what;
        EXPECT_FALSE(AnyFileOpen()) << c.what;
    }
}

TEST_F(SavedLinesTest, EndOfFileMarkIsReplaced)
{
    const std::pair<std::string, std::string> cases[] = {
        {"old\x1A", "old"},
        {"old\x1A\x1A", "old\x1A"},
        {"\x1A", ""},
        {"old", "old"},
        {"\x1Aold", "\x1Aold"},
    };
    for (const auto& c : cases) {
        SetUp();
        WriteSavedFile(c.first);
        Popup({Keys::Char('t'), Keys::Char('e')});
        EXPECT_EQ(SavedFile(), c.second + Row(1) + CrLf);
    }
    // With nothing tagged the mark stays.
    SetUp();
    WriteSavedFile("old\x1A");
    Popup({Keys::Char('e')});
    EXPECT_EQ(SavedFile(), "old\x1A");
}

TEST_F(SavedLinesTest, UntaggedLinesAreNotWrittenAndXWritesToo)
{
    Popup({Keys::Char('t'), Keys::Char('t'), Keys::Up, Keys::Char('u'), Keys::Char('x')});
    EXPECT_EQ(SavedFile(), Row(1) + CrLf);
    ASSERT_EQ(LastKey.length, 1);
    EXPECT_EQ(LastKey.bytes[0], 'X');
}

TEST_F(SavedLinesTest, EachPopupStartsWithAnEmptyList)
{
    Popup({Keys::Char('t'), Keys::Char('e')});
    SimulatedPc::SetTextPage(Screen());
    Popup({Keys::Down, Keys::Char('t'), Keys::Char('e')});
    EXPECT_EQ(SavedFile(), Row(1) + CrLf + Row(2) + CrLf);
}

TEST_F(SavedLinesTest, DiskFullKeepsTheLinesWrittenBefore)
{
    SimulatedPc::SetDriveCapacity('C', 82 + 40);
    SimulatedPc::RunResult result = Popup({Keys::Char('t'), Keys::Char('t'), Keys::Char('e')});
    ASSERT_TRUE(result.ended);
    EXPECT_EQ(result.exitCode, 61);
    EXPECT_EQ(SavedFile().substr(0, 82), Row(1) + CrLf);
    // The default report, not the viewer's.
    std::string page = RowText(SimulatedPc::TextPage(), SimulatedPc::CursorRow() - 1);
    EXPECT_EQ(page.substr(0, 18), "Run-time Error 61 ");
}

TEST_F(SavedLinesTest, OpenFailureEndsBeforeAnythingIsDrawn)
{
    struct Case {
        const char* what;
        std::function<void()> arrange;
        int error;
    };
    const Case cases[] = {
        {"no drive C:", [] { SimulatedPc::MapDrive('C', "/nonexistent-rowkeep-drive"); }, 76},
        {"read-only", [] { SimulatedPc::SetDriveReadOnly('C', true); }, 75},
    };
    for (const Case& c : cases) {
        SetUp();
        c.arrange();
        bool asked = false;
        SimulatedPc::RunResult result = Popup({Keys::Char('e')}, [&](size_t) { asked = true; });
        EXPECT_TRUE(result.ended) << c.what;
        EXPECT_EQ(result.exitCode, c.error) << c.what;
        EXPECT_FALSE(asked) << c.what;
        // The report stands at the interrupted program's cursor (1, 1 here);
        // no row cursor was drawn.
        std::vector<uint8_t> page = SimulatedPc::TextPage();
        std::string report = "Run-time Error " + std::to_string(c.error) + " at ";
        EXPECT_EQ(RowText(page, 1).substr(0, report.size()), report) << c.what;
        for (int row = 2; row <= 25; ++row)
            EXPECT_EQ(RowText(page, row), RowText(Screen(), row)) << c.what;
        EXPECT_EQ(AttrAt(page, 2, 1), AttrAt(Screen(), 2, 1)) << c.what;
    }
}

} // namespace
