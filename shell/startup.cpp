#include "shell/startup.h"

#include "platform/console.h"
#include "platform/interrupts.h"
#include "platform/process.h"
#include "shell/key_strings.h"
#include "shell/popup_services.h"
#include "shell/resident_loop.h"
#include "shell/version.h"

const uint8_t HotKeySpec[3] = {8, 30, 247};
// Printed by the start-up's processor check (platform/dos/start.S) before
// any 386 code runs; it goes out a character at a time up to the 0.
extern "C" const char ProcessorTooOld[] = "ROWKEEP needs an 80386 or later\r\n";
char SwapPath[16];

namespace {

const int32_t MemoryRequest = -700000;   // more than any program has: the minimum is left
const uint16_t FirstSleepOptions = 0x6000;
const char SwapFileName[] = "\\MOLDEX.SWP";

// One line each on rows 2, 3, 5, 6 and 7, from column 3, inside the box.
const int16_t NoticeRows[5] = {2, 3, 5, 6, 7};
const char* const NoticeLines[5] = {
    "ROWKEEP " ROWKEEP_VERSION " - keeps screen rows",
    "Tags rows, prints them on LPT1",
    "Alt-A pops it up over any",
    "program; F1 there lists the keys",
    "Tagged rows go to C:\\SAVED.TXT",
};

void WriteFrameRow(uint8_t left, uint8_t middle, uint8_t right)
{
    uint8_t row[35];
    row[0] = left;
    for (int16_t i = 1; i <= 33; ++i)
        row[i] = middle;
    row[34] = right;
    WriteConsoleText(row, sizeof row);
    WriteConsoleNewLine();
}

void BuildSwapPath()
{
    char directory[68];
    CurrentDirectory(directory, sizeof directory);
    SwapPath[0] = directory[0];
    SwapPath[1] = directory[1];
    uint16_t i = 0;
    for (; SwapFileName[i]; ++i)
        SwapPath[2 + i] = SwapFileName[i];
    SwapPath[2 + i] = 0;
}

} // namespace

void DrawInstallBanner()
{
    WriteFrameRow(0xC9, 0xCD, 0xBB);
    for (int16_t row = 2; row <= 9; ++row)
        WriteFrameRow(0xBA, ' ', 0xBA);
    WriteFrameRow(0xC8, 0xCD, 0xBC);
    for (int16_t i = 0; i < 5; ++i) {
        SetConsoleCursor(NoticeRows[i], 3);
        WriteConsoleString(NoticeLines[i]);
    }
    SetConsoleCursor(9, 3);
    WriteConsoleString("  Thank you for using ROWKEEP");
    WriteConsoleNewLine();
    WriteConsoleNewLine();
    WriteConsoleString("RowKeep available as ALT-A");
    WriteConsoleNewLine();
    WriteConsoleString("E exits TSR - X removes TSR from memory");
    WriteConsoleNewLine();
}

void StartUpWith(const char* swapSpec, uint16_t options)
{
    BuildKeyStrings();
    ChangeMemoryAllocation(MemoryRequest);
    DefineHotKey(HotKeySpec, sizeof HotKeySpec);
    EnableMultiplexWakeUp(MultiplexId, MultiplexFunction);

    RegisterBlock.AX = MultiplexId;
    RegisterBlock.DX = MultiplexFunction;
    IssueInterrupt(0x2F);
    if (RegisterBlock.AX != MultiplexId && RegisterBlock.DX != MultiplexFunction)
        EndProgram();   // a resident copy answered

    BuildSwapPath();
    SetConsoleColours(7, 0);
    ClearConsole();
    DrawInstallBanner();

    RegisterBlock.AX = ReplyAX;
    RegisterBlock.DX = ReplyDX;
    PopupSleep(swapSpec ? swapSpec : SwapPath, options);
    ResidentLoop();
}

void StartUp()
{
    StartUpWith(0, FirstSleepOptions);
}
