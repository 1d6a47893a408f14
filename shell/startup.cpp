#include "shell/startup.h"

#include "platform/console.h"
#include "platform/interrupts.h"
#include "platform/keyboard.h"
#include "platform/process.h"
#include "viewer/key_strings.h"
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

// ROWKEEP /?: what it does, the hot key, /U, where the lines go.
const char Usage[] =
    "ROWKEEP " ROWKEEP_VERSION " keeps screen rows; once loaded, it stays resident.\n"
    "Alt-A pops it up over a text screen (F1 lists its keys).\n"
    "Tagged rows go to C:\\SAVED.TXT; P prints them on LPT1.\n"
    "  ROWKEEP /U   removes it from memory\n";
const char CannotLeave[] = "ROWKEEP cannot leave memory now: ";

// Lines ended by '\n', at the cursor.
void WriteLines(const char* text)
{
    for (; *text; ++text) {
        if (*text == '\n')
            WriteConsoleNewLine();
        else
            WriteConsoleText(reinterpret_cast<const uint8_t*>(text), 1);
    }
}

// The first argument when it is a switch: '?' for /?, 'U' for /U or /u;
// 0 for none or anything else, which is ignored.
uint8_t CommandSwitch()
{
    uint16_t i = 0;
    while (CommandLineCharacter(i) == ' ' || CommandLineCharacter(i) == '\t')
        ++i;
    uint8_t letter = CommandLineCharacter(i + 1);
    UpperCase(&letter, 1);
    if (CommandLineCharacter(i) != '/' || CommandLineCharacter(i + 2) > ' ')
        return 0;
    return letter;
}

// ROWKEEP /U: asks the resident copy to leave, as X would, and says how it
// went. Exit code 0 when it left, 1 when not.
[[noreturn]] void LeaveMemory()
{
    RegisterBlock.AX = MultiplexId;
    RegisterBlock.DX = MultiplexFunction;
    RegisterBlock.BX = RemovalRequest;
    RegisterBlock.CX = ParentProcess();
    IssueInterrupt(0x2F);
    const char* reason = 0;
    if (RegisterBlock.AX == 0) {
        reason = "it cannot wake up\n";
    } else if (RegisterBlock.AX == MultiplexId || RegisterBlock.DX == MultiplexFunction) {
        WriteLines("ROWKEEP is not resident\n");
        ExitProgram(1);
    } else if (RegisterBlock.BX == HeldByOtherProgram) {
        reason = "it was not started from here\n";
    } else if (RegisterBlock.BX) {
        reason = "a program loaded after it holds its interrupts\n";
    }
    if (!reason) {
        WriteLines("ROWKEEP has left memory\n");
        ExitProgram(0);
    }
    WriteLines(CannotLeave);
    WriteLines(reason);
    ExitProgram(1);
}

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
    uint8_t option = CommandSwitch();
    if (option == '?') {
        WriteLines(Usage);
        ExitProgram(0);
    }

    BuildKeyStrings();
    ChangeMemoryAllocation(MemoryRequest);
    // After the memory is given back: without EMS the resident copy wakes
    // in free memory.
    if (option == 'U')
        LeaveMemory();
    DefineHotKey(HotKeySpec, sizeof HotKeySpec);
    EnableMultiplexWakeUp(MultiplexId, MultiplexFunction);

    RegisterBlock.AX = MultiplexId;
    RegisterBlock.DX = MultiplexFunction;
    IssueInterrupt(0x2F);
    if (RegisterBlock.AX != MultiplexId && RegisterBlock.DX != MultiplexFunction)
        EndProgram();   // a resident copy answered

    BuildSwapPath();
    // A start that cannot go resident says so before anything is drawn.
    if (!swapSpec)
        swapSpec = SwapPath;
    ChooseSwapStore(swapSpec, options);
    SetConsoleColours(7, 0);
    ClearConsole();
    DrawInstallBanner();

    RegisterBlock.AX = ReplyAX;
    RegisterBlock.DX = ReplyDX;
    PopupSleep(swapSpec, options);
    ResidentLoop();
}

void StartUp()
{
    StartUpWith(0, FirstSleepOptions);
}
