#include "shell/resident_loop.h"

#include "output/popup_run.h"
#include "platform/bios.h"
#include "platform/console.h"
#include "platform/files.h"
#include "platform/interrupts.h"
#include "platform/keyboard.h"
#include "platform/memory.h"
#include "platform/runtime.h"
#include "shell/popup_services.h"

namespace {

const uint16_t ScreenBytes = 4000;

// The interrupted program's text page and cursor, from the start of a
// wake-up until they are put back.
uint8_t ScreenSnapshot[ScreenBytes];
int16_t SavedCursorRow = 1;
int16_t SavedCursorColumn = 1;

// About two seconds: long enough to read the box.
const uint16_t BoxTicks = 2 * TicksPerSecond;
// A run-time error's report ended the pop-up (AfterErrorReport).
bool Reported = false;
uint8_t SavedBreakFlag;

void PrintBoxRow(int16_t row, uint8_t left, const char* middle, uint8_t fill, uint8_t right)
{
    uint8_t text[39];
    text[0] = left;
    for (int16_t i = 1; i <= 37; ++i)
        text[i] = middle ? static_cast<uint8_t>(middle[i - 1]) : fill;
    text[38] = right;
    SetConsoleCursor(row, 20);
    WriteConsoleText(text, sizeof text);
}

// ROWKEEP /U: the same rule as X, with the program that started the caller
// (the shell, as a rule) standing for the interrupted program. Leaving, the
// caller gets the reply at once (nothing was drawn); else the reason, at
// the sleep.
void LeaveOnRequest()
{
    int16_t hold = RemovalHold(RegisterBlock.CX);
    RegisterBlock.BX = static_cast<uint16_t>(hold);
    if (hold)
        return;
    RegisterBlock.AX = ReplyAX;
    RegisterBlock.DX = ReplyDX;
    EndProgram();
}

void ShowAlreadyInstalledBox()
{
    PrintBoxRow(12, 0xDA, 0, 0xC4, 0xBF);
    PrintBoxRow(13, 0xB3, "    ROWKEEP is already installed     ", 0, 0xB3);
    PrintBoxRow(14, 0xC0, 0, 0xC4, 0xD9);
    uint16_t start = BiosTicks();
    while (static_cast<uint16_t>(BiosTicks() - start) < BoxTicks) {
    }
}

} // namespace

void ResidentLoop()
{
    for (;;) {
        SavedCursorColumn = ConsoleCursorColumn();
        SavedCursorRow = ConsoleCursorRow();
        SavedBreakFlag = PeekByte(BiosDataSegment, BiosBreakFlag);
        // Where the console and the screen library write: the page shown,
        // at 0xB000 on a monochrome adapter.
        CopyFromMemory(ScreenSnapshot, TextPageSegment(), 0, ScreenBytes);
        ViewerEnd end = ViewerEnd::Close;
        Reported = __builtin_setjmp(AfterErrorReport) != 0;
        if (!Reported) {
            if (RegisterBlock.AX == MultiplexId && RegisterBlock.DX == MultiplexFunction) {
                if (RegisterBlock.BX == RemovalRequest)
                    LeaveOnRequest();
                else
                    ShowAlreadyInstalledBox();
            } else {
                end = RunPopup();
            }
        }

        // A report stays until a key, the pop-up's files closed.
        if (Reported) {
            CloseEveryFile();
            WaitForKey();
        }
        CopyToMemory(TextPageSegment(), 0, ScreenSnapshot, ScreenBytes);
        SetConsoleCursor(SavedCursorRow, SavedCursorColumn);
        // A Ctrl-Break the pop-up ignored leaves no trace for DOS, which
        // would break off the program under it later: the BIOS's flag as
        // it was.
        PokeByte(BiosDataSegment, BiosBreakFlag, SavedBreakFlag);
        if (!Reported && end == ViewerEnd::Remove) {
            if (PopupStatus(1))
                EndProgram();
            SignRefusedRemoval();
        }

        RegisterBlock.AX = ReplyAX;
        RegisterBlock.DX = ReplyDX;
        PopupSleep("", 0);   // the store and its options are the first sleep's
    }
}
