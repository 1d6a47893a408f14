#include "popup_fixture.h"

namespace {

using TagListTest = PopupTest;

std::vector<Key> Repeat(Key key, int times) { return std::vector<Key>(times, key); }

std::vector<Key> Then(std::vector<Key> a, const std::vector<Key>& b)
{
    a.insert(a.end(), b.begin(), b.end());
    return a;
}

std::string EntryText(int16_t i)
{
    return std::string(reinterpret_cast<const char*>(TagList[i].LineText), TagList[i].TextLength);
}

TEST_F(TagListTest, TagCapturesAndMarksTheRow)
{
    std::vector<uint8_t> marked;
    int16_t rowAfter = 0;
    Viewer({Keys::Down, Keys::Down, Keys::Down, Keys::Down, Keys::Char('t'), Keys::Char('e')},
           [&](size_t taken) {
               if (taken == 5) {
                   marked = SimulatedPc::TextPage();
                   rowAfter = CursorRow;
               }
           });
    ASSERT_EQ(TagCount, 1);
    EXPECT_EQ(EntryText(1), RowText(Screen(), 5));   // control codes and trailing blanks kept
    EXPECT_EQ(TagList[1].RestoreAttr, AttrAt(Screen(), 5, 1));
    EXPECT_EQ(rowAfter, 6);
    std::vector<uint8_t> expected = Screen();
    for (int column = 1; column <= 80; ++column)
        expected[160 * 4 + 2 * (column - 1) + 1] = TaggedAttr;
    expected[160 * 5 + 1] = HighlightAttr;
    EXPECT_EQ(marked, expected);
}

TEST_F(TagListTest, TwentySixTagsFillTheListAndTheNextIsIgnored)
{
    std::vector<uint8_t> full, afterExtra;
    int16_t rowFull = 0, rowExtra = 0;
    std::vector<Key> keys = Then(Repeat(Keys::Char('t'), 27), {Keys::Up, Keys::Char('u'), Keys::Char('t'), Keys::Char('e')});
    Viewer(keys, [&](size_t taken) {
        if (taken == 26) {
            full = SimulatedPc::TextPage();
            rowFull = CursorRow;
        }
        if (taken == 27) {
            afterExtra = SimulatedPc::TextPage();
            rowExtra = CursorRow;
        }
    });
    EXPECT_EQ(rowFull, 25);
    EXPECT_EQ(rowExtra, 25);
    EXPECT_EQ(afterExtra, full);
    // Rows 1..25 and row 25 again; the U took out row 24's entry (the
    // first equal text) and the last T put row 25 in once more.
    ASSERT_EQ(TagCount, 26);
    for (int16_t i = 1; i <= 23; ++i)
        EXPECT_EQ(EntryText(i), RowText(Screen(), i)) << i;
    EXPECT_EQ(EntryText(24), RowText(Screen(), 25));
    EXPECT_EQ(TagList[24].RestoreAttr, AttrAt(Screen(), 25, 1));
    EXPECT_EQ(TagList[25].RestoreAttr, TaggedAttr);
    EXPECT_EQ(EntryText(26), RowText(Screen(), 25));
    EXPECT_EQ(TagList[26].RestoreAttr, TaggedAttr);
    EXPECT_EQ(TagList[27].TextLength, 0);
}

TEST_F(TagListTest, UntagTakesTheOldestEqualLineAndItsColour)
{
    // Row 4 tagged twice: first in its own colour, then in green.
    std::vector<uint8_t> afterFirstU, afterSecondU;
    Viewer({Keys::Down, Keys::Down, Keys::Down, Keys::Char('t'), Keys::Up, Keys::Char('t'),
            Keys::Up, Keys::Char('u'), Keys::Up, Keys::Char('u'), Keys::Char('e')},
           [&](size_t taken) {
               if (taken == 8)
                   afterFirstU = SimulatedPc::TextPage();
               if (taken == 10)
                   afterSecondU = SimulatedPc::TextPage();
           });
    uint8_t own = AttrAt(Screen(), 4, 1);
    for (int column = 2; column <= 80; ++column) {
        EXPECT_EQ(AttrAt(afterFirstU, 4, column), own) << column;
        EXPECT_EQ(AttrAt(afterSecondU, 4, column), TaggedAttr) << column;
    }
    EXPECT_EQ(TagCount, 0);
}

TEST_F(TagListTest, EqualRowsShareAnEntry)
{
    std::vector<Key> keys = Then(Repeat(Keys::Down, 9), {Keys::Char('t'), Keys::Char('u'), Keys::Char('e')});
    std::vector<uint8_t> page;
    Viewer(keys, [&](size_t taken) {
        if (taken == 11)
            page = SimulatedPc::TextPage();
    });
    EXPECT_EQ(TagCount, 0);
    for (int column = 1; column <= 80; ++column) {
        EXPECT_EQ(AttrAt(page, 10, column), TaggedAttr);
        if (column > 1) {
            EXPECT_EQ(AttrAt(page, 11, column), AttrAt(Screen(), 10, 1));
        }
    }
}

TEST_F(TagListTest, UntagWithoutAMatchChangesNothing)
{
    std::vector<uint8_t> page;
    int16_t row = 0;
    Viewer({Keys::Char('u'), Keys::Char('t'), Keys::Char('u'), Keys::Char('e')}, [&](size_t taken) {
        if (taken == 1) {
            EXPECT_EQ(CursorRow, 1);
            EXPECT_EQ(SimulatedPc::TextPage()[1], HighlightAttr);
        }
        if (taken == 3) {
            page = SimulatedPc::TextPage();
            row = CursorRow;
        }
    });
    EXPECT_EQ(row, 2);
    EXPECT_EQ(TagCount, 1);
    EXPECT_EQ(AttrAt(page, 2, 2), AttrAt(Screen(), 2, 2));
}

TEST_F(TagListTest, UntagInTheMiddleKeepsTheOrder)
{
    // Tags rows 2, 4 (the two colours of row 15 aside) and 15, then takes 4 out.
    std::vector<Key> keys = {Keys::Down, Keys::Char('t'), Keys::Down, Keys::Char('t')};
    keys = Then(keys, Repeat(Keys::Down, 10));
    keys = Then(keys, {Keys::Char('t')});
    keys = Then(keys, Repeat(Keys::Up, 12));
    keys = Then(keys, {Keys::Char('u')});
    keys = Then(keys, Repeat(Keys::Down, 10));
    std::vector<uint8_t> page;
    size_t count = keys.size();
    keys = Then(keys, {Keys::Char('u'), Keys::Char('e')});
    Viewer(keys, [&](size_t taken) {
        if (taken == count) {
            ASSERT_EQ(TagCount, 2);
            EXPECT_EQ(EntryText(1), RowText(Screen(), 2));
            EXPECT_EQ(EntryText(2), RowText(Screen(), 15));
            EXPECT_EQ(TagList[3].TextLength, 0);
        }
        if (taken == count + 1)
            page = SimulatedPc::TextPage();
    });
    // Row 15 comes back in one colour, its first cell's.
    for (int column = 1; column <= 80; ++column)
        EXPECT_EQ(AttrAt(page, 15, column), AttrAt(Screen(), 15, 1)) << column;
    EXPECT_EQ(TagCount, 1);
}

TEST_F(TagListTest, LastRowIsMarkedWithoutScrolling)
{
    std::vector<Key> keys = Then(Repeat(Keys::Down, 24), {Keys::Char('t'), Keys::Char('u'), Keys::Char('e')});
    std::vector<uint8_t> marked;
    int16_t row = 0;
    Viewer(keys, [&](size_t taken) {
        if (taken == 25) {
            marked = SimulatedPc::TextPage();
            row = CursorRow;
        }
    });
    EXPECT_EQ(row, 25);
    EXPECT_EQ(RowText(marked, 25), RowText(Screen(), 25));
    EXPECT_EQ(RowText(marked, 1), RowText(Screen(), 1));
    EXPECT_EQ(AttrAt(marked, 25, 80), TaggedAttr);
    EXPECT_EQ(AttrAt(SimulatedPc::TextPage(), 25, 80), AttrAt(Screen(), 25, 1));
}

} // namespace
