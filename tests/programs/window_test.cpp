// Draws the help window over a known pattern and puts the screen back, with
// a key between the steps. Before each key it writes the text page to
// PAGE1.BIN and PAGE2.BIN in the current directory, so that a DOS whose
// memory cannot be read from outside still shows what it displayed.
#include "platform/files.h"
#include "platform/keyboard.h"
#include "platform/memory.h"
#include "screen/attributes.h"
#include "screen/windows.h"
#include "viewer/help.h"

namespace {

void FillPattern()
{
    uint8_t line[80];
    for (int16_t row = 1; row <= 25; ++row) {
        for (int16_t column = 1; column <= 80; ++column)
            line[column - 1] = static_cast<uint8_t>(((row - 1) * 80 + column) * 7);
        // One attribute per row keeps PrintAt simple; the cells still cover
        // blinking and bright-background bytes across the 25 rows.
        PrintAt(line, 80, row, 1, static_cast<int16_t>(row * 11 + 0x13));
    }
}

void DumpPage(const char* name)
{
    static uint8_t page[4000];
    CopyFromMemory(page, ColourTextSegment, 0, sizeof page);
    int16_t handle = OpenFileForAppend(name);
    WriteFile(handle, page, sizeof page);
    CloseAllFiles();
}

} // namespace

extern "C" void ProgramMain()
{
    static uint8_t saved[SavedWindowBytes(HelpTop, HelpLeft, HelpBottom, HelpRight)];
    FillPattern();
    SaveWindow(saved, HelpTop, HelpLeft, HelpBottom, HelpRight);
    DrawHelpWindow();
    DumpPage("PAGE1.BIN");
    WaitForKey();
    RestoreWindow(saved, HelpTop, HelpLeft);
    DumpPage("PAGE2.BIN");
    WaitForKey();
}
