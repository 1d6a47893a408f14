#include "viewer/line_viewer.h"

#include "platform/console.h"
#include "platform/runtime.h"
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

bool LastKeyIs(const KeyString& key)
{
    return KeyStringEquals(LastKey, key);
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
    for (;;) {
        if (CursorRow == 26)
            CursorRow = 25;
        // The cell's own character in the highlight, then its attribute back.
        uint8_t attribute = ReadCellAttribute(CursorRow, 1);
        SetConsoleAttribute(HighlightAttr);
        WriteCellAgain(CursorRow);

        do {
            PollKey(LastKey);
        } while (LastKey.length == 0);
        UpperCaseKey(LastKey);

        SetConsoleAttribute(attribute);
        WriteCellAgain(CursorRow);

        if (LastKeyIs(KeyHelp)) {
            ShowHelp();
        } else if (LastKeyIs(KeyClose) || LastKeyIs(KeyRemove)) {
            break;
        } else if (LastKeyIs(KeyTag)) {
            TagRow();
        } else if (LastKeyIs(KeyUntag)) {
            UntagRow();
        } else if (LastKeyIs(KeyPrint)) {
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
