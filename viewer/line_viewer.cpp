#include "viewer/line_viewer.h"

#include "platform/console.h"
#include "platform/runtime.h"
#include "viewer/error_report.h"
#include "viewer/help.h"
#include "viewer/key_strings.h"
#include "viewer/tag_list.h"
#include "viewer/viewer_output.h"

int16_t CursorRow = 1;
KeyString LastKey;

namespace {

// Every move of the row cursor: it stays within the screen's rows, with no
// wrap-around.
void MoveCursor(int16_t rows)
{
    CursorRow += rows;
    if (CursorRow < 1)
        CursorRow = 1;
    if (CursorRow > ConsoleRows)
        CursorRow = ConsoleRows;
}

void WriteCellAgain(int16_t row)
{
    SetConsoleCursor(row, 1);
    uint8_t character = ReadCellCharacter(row, 1);
    WriteConsoleText(&character, 1);
}

bool LastKeyIs(const KeyString& key)
{
    return KeyStringEquals(LastKey, key);
}

} // namespace

ViewerEnd RunLineViewer()
{
    CursorRow = 1;
    // After a report the print menu, if it is up, goes before the next key.
    if (__builtin_setjmp(AfterViewerError))
        TakeAwayPrintMenu();
    SetErrorTrap(ViewerErrorHandler);   // a trap is taken away when it is called
    for (;;) {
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
            if (TagRow(CursorRow))
                MoveCursor(1);
        } else if (LastKeyIs(KeyUntag)) {
            if (UntagRow(CursorRow))
                MoveCursor(1);
        } else if (LastKeyIs(KeyPrint)) {
            PrintMenu();
        } else if (LastKeyIs(KeyUp)) {
            MoveCursor(-1);
        } else if (LastKeyIs(KeyDown) || LastKeyIs(KeyEnter)) {
            MoveCursor(1);
        }
    }
    SetErrorTrap(0);
    return LastKeyIs(KeyRemove) ? ViewerEnd::Remove : ViewerEnd::Close;
}
