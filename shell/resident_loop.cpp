#include "shell/resident_loop.h"

#include "output/popup_run.h"
#include "platform/clock.h"
#include "platform/console.h"
#include "platform/interrupts.h"
#include "platform/keyboard.h"
#include "platform/memory.h"
#include "shell/popup_services.h"
#include "shell/startup.h"
#include "viewer/line_viewer.h"

uint8_t ScreenSnapshot[ScreenBytes];
int16_t SavedCursorRow = 1;
int16_t SavedCursorColumn = 1;

namespace {

const uint16_t LaterSleepOptions = 0x2000;
// About two seconds: long enough to read the box.
const uint16_t BoxTicks = 2 * TicksPerSecond;
bool SnapshotHeld = false;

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

bool LastKeyIsX()
{
    KeyString key = LastKey;
    UpperCaseKey(key);
    return key.length == 1 && key.bytes[0] == 'X';
}

} // namespace

void ShowAlreadyInstalledBox()
{
    PrintBoxRow(12, 0xDA, 0, 0xC4, 0xBF);
    PrintBoxRow(13, 0xB3, "    ROWKEEP is already installed     ", 0, 0xB3);
    PrintBoxRow(14, 0xC0, 0, 0xC4, 0xD9);
    uint16_t start = BiosTicks();
    while (static_cast<uint16_t>(BiosTicks() - start) < BoxTicks) {
    }
}

void PutBackInterruptedScreen(bool afterReport)
{
    if (!SnapshotHeld)
        return;
    if (afterReport)
        WaitForKey();
    CopyToMemory(TextPageSegment(), 0, ScreenSnapshot, ScreenBytes);
    SetConsoleCursor(SavedCursorRow, SavedCursorColumn);
    SnapshotHeld = false;
}

void ResidentLoop()
{
    for (;;) {
        SavedCursorColumn = ConsoleCursorColumn();
        SavedCursorRow = ConsoleCursorRow();
        // Where the console and the screen library write: 0xB000 on a
        // monochrome adapter.
        CopyFromMemory(ScreenSnapshot, TextPageSegment(), 0, ScreenBytes);
        SnapshotHeld = true;

        if (RegisterBlock.AX == MultiplexId && RegisterBlock.DX == MultiplexFunction)
            ShowAlreadyInstalledBox();
        else
            RunPopup();

        PutBackInterruptedScreen(false);
        if (LastKeyIsX()) {
            if (PopupStatus(1))
                EndProgram();
            SignRefusedRemoval();
        }

        RegisterBlock.AX = ReplyAX;
        RegisterBlock.DX = ReplyDX;
        PopupSleep("", LaterSleepOptions);
    }
}
