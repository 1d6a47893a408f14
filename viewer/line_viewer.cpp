#include "viewer/line_viewer.h"

#include "platform/console.h"
#include "platform/runtime.h"
#include "screen/attributes.h"
#include "viewer/key_strings.h"
#include "viewer/help.h"
#include "viewer/tag_list.h"
#include "viewer/viewer_output.h"

int16_t CursorRow = 1;
KeyString LastKey;

namespace {

void WriteCellAgain(int16_t row)
{
    SetConsoleCursor(row, 1);
    uint8_t character = ReadCellCharacter(row, 1);
    WriteConsoleText(&character, 1);
}

void* ViewerGoesOn[5];

bool LastKeyIs(const uint8_t* bytes, uint8_t length)
{
    return KeyStringEquals(LastKey, bytes, length);
}

bool LastKeyIs(const KeyString& key)
{
    return KeyStringEquals(LastKey, key.bytes, key.length);
}

} // namespace

void ResumeViewer()
{
    __builtin_longjmp(ViewerGoesOn, 1);
}

void RunLineViewer()
{
    CursorRow = 1;
    if (__builtin_setjmp(ViewerGoesOn))
        TakeAwayPrintMenu();
    SetErrorTrap(ViewerErrorHandler);   // a trap is taken away when it is called
    const uint8_t keyE = 'E', keyX = 'X', keyT = 'T', keyU = 'U', keyP = 'P';
    for (;;) {
        if (CursorRow == 26)
            CursorRow = 25;
        int16_t foreground, background;
        SplitAttribute(ReadCellAttribute(CursorRow, 1), foreground, background);

        SetConsoleColours(14, 7);
        WriteCellAgain(CursorRow);

        do {
            LastKey.length = 0;
            PollKey(LastKey);
        } while (LastKey.length == 0);
        UpperCaseKey(LastKey);

        SetConsoleColours(foreground, background);
        WriteCellAgain(CursorRow);

        const uint8_t keyF1[2] = {0, 59};
        if (LastKeyIs(keyF1, 2)) {
            ShowHelp();
        } else if (LastKeyIs(&keyE, 1) || LastKeyIs(&keyX, 1)) {
            break;
        } else if (LastKeyIs(&keyT, 1)) {
            TagRow();
        } else if (LastKeyIs(&keyU, 1)) {
            UntagRow();
        } else if (LastKeyIs(&keyP, 1)) {
            PrintMenu();
        } else if (LastKeyIs(KeyUp)) {
            if (--CursorRow < 1)
                CursorRow = 1;
        } else if (LastKeyIs(KeyDown) || LastKeyIs(KeyEnter)) {
            if (++CursorRow > 25)
                CursorRow = 25;
        }
    }
    SetErrorTrap(0);
}
