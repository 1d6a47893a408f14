// One pop-up over a known screen, with no resident part: the screen gets
// rows of plain text, a row of control codes, two equal rows, rows in
// several colours and blinking ones; then the pop-up runs as a wake-up
// would start it, and the program ends when the viewer is left.
#include "output/popup_run.h"
#include "platform/printer.h"
#include "screen/attributes.h"

namespace {

const uint8_t RowAttributes[25] = {
    0x07, 0x1F, 0x4E, 0x8F, 0x30, 0x00, 0x70, 0xF1, 0x2A, 0x17,
    0x17, 0x5D, 0x9C, 0x07, 0x3B, 0x6E, 0x47, 0xCF, 0x02, 0x7F,
    0x13, 0xE4, 0x08, 0x1E, 0x71,
};

void DrawRow(int16_t row, const char* label)
{
    uint8_t line[80];
    int16_t i = 0;
    for (; label[i] && i < 80; ++i)
        line[i] = static_cast<uint8_t>(label[i]);
    for (; i < 80; ++i)
        line[i] = ' ';
    PrintAt(line, 80, row, 1, RowAttributes[row - 1]);
}

void DrawScreen()
{
    static const char* const labels[25] = {
        "C:\\> ROWKEEP test screen",
        "Row 2: a line of ordinary text with trailing blanks",
        "Row 3: full width ======================================================== end",
        "Row 4: second ordinary line",
        "",   // control codes, below
        "Row 6",
        "Row 7: under the windows",
        "Row 8: under the windows",
        "Row 9: under the windows",
        "Same text on two rows",
        "Same text on two rows",
        "Row 12: under the windows",
        "Row 13: blinking red on blue",
        "Row 14",
        "Row 15: two colours",
        "Row 16",
        "Row 17",
        "Row 18",
        "Row 19",
        "Row 20",
        "Row 21",
        "Row 22",
        "Row 23",
        "Row 24",
        "Row 25: the last row of the screen, written right up to column eighty",
    };
    for (int16_t row = 1; row <= 25; ++row)
        DrawRow(row, labels[row - 1]);
    const uint8_t codes[] = {'C', 't', 'l', ':', 0, 9, 13, 26, 7, 10, 8, 27, 255, 'x'};
    PrintAt(codes, sizeof codes, 5, 1, RowAttributes[4]);
    PrintAt("second colour from column 40 on", 15, 40, 0x4F);
}

} // namespace

extern "C" void ProgramMain()
{
    DrawScreen();
    ResetPrinterChannel();
    RunPopup();
}
