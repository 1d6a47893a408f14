#include "viewer/help.h"

#include "platform/keyboard.h"
#include "screen/attributes.h"
#include "screen/windows.h"

namespace {

const int16_t HelpBoxColour = 63;
const int16_t HelpTextColour = 48;
const int16_t HelpTextColumn = 20;
const int16_t HelpLineCount = 8;

// The first two lines start with the arrow glyphs of code page 437.
const char* const HelpLines[HelpLineCount] = {
    "\x18 up arrow   - Move 1 row Up",
    "\x19 down arrow - Move 1 row Down",
    "F1           - This screen",
    "E            - End the program",
    "X            - Quit & remove from memory",
    "T            - Tag a line",
    "U            - UnTag a line",
    "P            - Print tagged lines",
};

} // namespace

void DrawHelpWindow()
{
    DrawBox(HelpTop + 1, HelpLeft + 1, HelpBottom - 2, HelpRight - 3, 2, HelpBoxColour, -1,
            ShadowRight, 0, "");
    for (int16_t i = 0; i < HelpLineCount; ++i)
        PrintAt(HelpLines[i], HelpTop + 1 + i, HelpTextColumn, HelpTextColour);
}

void ShowHelp()
{
    static uint8_t saved[SavedWindowBytes(HelpTop, HelpLeft, HelpBottom, HelpRight)];
    SaveWindow(saved, HelpTop, HelpLeft, HelpBottom, HelpRight);
    DrawHelpWindow();
    WaitForKey();
    RestoreWindow(saved, HelpTop, HelpLeft);
}
