#include "shell/startup.h"

#include "platform/console.h"
#include "platform/interrupts.h"
#include "platform/keyboard.h"
#include "platform/process.h"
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
const char SwapFileName[] = "\\MOLDEX.SWP";

// The box, row by row: its left, middle and right character, then the
// text from column 3 (the notice on rows 2, 3, 5, 6 and 7, the thanks on
// row 9) up to its 0.
#define BOX_EDGE(left, right) left "\xCD" right "\0"
#define BOX_ROW(text) "\xBA \xBA" text "\0"
const char BoxRows[] =
    BOX_EDGE("\xC9", "\xBB")
    BOX_ROW("ROWKEEP " ROWKEEP_VERSION " - keeps screen rows")
    BOX_ROW("Tags rows, prints them on LPT1")
    BOX_ROW("")
    BOX_ROW("Alt-A pops it up over any")
    BOX_ROW("program; F1 there lists the keys")
    BOX_ROW("Tagged rows go to C:\\SAVED.TXT")
    BOX_ROW("")
    BOX_ROW("  Thank you for using ROWKEEP")
    BOX_EDGE("\xC8", "\xBC");

// ROWKEEP /?, in two pieces: its first line, then the syntax line (all an
// invalid switch shows), the switches and the pop-up's keys.
#define USAGE_TITLE "ROWKEEP " ROWKEEP_VERSION " stays resident; Alt-A tags screen rows for C:\\SAVED.TXT"
#define SYNTAX_LINE "\nSyntax: ROWKEEP [/U] [/?]\n"
const char Usage[] =
    USAGE_TITLE SYNTAX_LINE "\0"
    "  /U  removes it from memory\n"
    "  /?  shows this help\n"
    "Pop-up keys: E closes, X removes it, F1 help\n";
const char* const SyntaxLine = Usage + sizeof USAGE_TITLE - 1;
const char* const UsageSwitches = SyntaxLine + sizeof SYNTAX_LINE;
const char CannotLeave[] = "ROWKEEP cannot leave memory now: ";

// ROWKEEP /U's answers, through the standard output; kept code.
KeptCode void WriteLines(const char* text)
{
    WriteStandardOutput(text);
}

// The command line's words, each /? or /U ('-' for '/', either case): '?'
// for /?, even beside /U, 'u' for /U, 0 for none. Any other word is an
// invalid switch: it is named, as typed, with the syntax line, and the
// program ends with exit code 1.
uint8_t CommandSwitch()
{
    uint8_t found = 0;
    char word[128];
    for (uint16_t i = 0;;) {
        uint16_t length = 0;
        uint8_t c;
        while ((c = CommandLineCharacter(i++)) > ' ')
            word[length++] = static_cast<char>(c);
        word[length] = 0;
        uint8_t letter = static_cast<uint8_t>(word[1] | 0x20);   // '?' is itself
        bool marked = word[0] == '/' || word[0] == '-';
        if (length == 2 && marked && (letter == '?' || letter == 'u')) {
            if (found != '?')
                found = letter;
        } else if (length) {
            WriteStandardOutput("Invalid switch - ");
            WriteStandardOutput(word + marked);
            WriteStandardOutput(SyntaxLine);
            ExitProgram(1);
        }
        if (!c)
            return found;
    }
}

// ROWKEEP /U: asks the resident copy to leave, as X would, and says how it
// went. Exit code 0 when it left, 1 when not. Kept code: it runs after the
// rest of the program's memory has been given back, where the resident
// copy may wake.
KeptCode [[noreturn]] void LeaveMemory()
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

// The drive of the current directory, then \MOLDEX.SWP.
void BuildSwapPath()
{
    CurrentDirectory(SwapPath, 3);
    for (uint16_t i = 0; (SwapPath[2 + i] = SwapFileName[i]) != 0; ++i) {
    }
}

// On a cleared screen: the box row by row, each row made whole before it
// is written, then the two lines under it.
void DrawInstallBanner()
{
    const uint8_t* box = reinterpret_cast<const uint8_t*>(BoxRows);
    for (int16_t row = 1; row <= 10; ++row) {
        uint8_t line[35];
        for (int16_t i = 0; i < 35; ++i)
            line[i] = box[1];
        line[0] = box[0];
        line[34] = box[2];
        box += 3;
        for (int16_t i = 2; *box; ++i)
            line[i] = *box++;
        ++box;
        WriteConsoleText(line, sizeof line);
        WriteConsoleNewLine();
    }
    WriteConsoleString("RowKeep available as ALT-A");
    WriteConsoleNewLine();
    WriteConsoleString("E exits TSR - X removes TSR from memory");
    WriteConsoleNewLine();
}

} // namespace

void StartUpWith(const char* swapSpec, uint16_t options)
{
    uint8_t option = CommandSwitch();
    if (option == '?') {
        WriteStandardOutput(Usage);
        WriteStandardOutput(UsageSwitches);
        ExitProgram(0);
    }

    // With all memory but the kept part given back first: without EMS the
    // resident copy wakes in free memory, which may be only what we held.
    if (option == 'u')
        RunInKeptMemory(LeaveMemory);
    ChangeMemoryAllocation(MemoryRequest);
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
    StartUpWith(0, SleepInExpandedMemory);
}
