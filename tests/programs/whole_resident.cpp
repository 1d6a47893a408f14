// WHOLE: ROWKEEP's own start-up with no swap store, so that the program
// stays resident whole: the shell's steps in their order, but the first
// sleep names no swap file and does not try expanded memory. It measures
// what the whole mode keeps and how fast it pops up.
#include "platform/console.h"
#include "platform/interrupts.h"
#include "platform/process.h"
#include "shell/key_strings.h"
#include "shell/popup_services.h"
#include "shell/resident_loop.h"
#include "shell/startup.h"

extern "C" void ProgramMain()
{
    BuildKeyStrings();
    ChangeMemoryAllocation(-700000);
    DefineHotKey(HotKeySpec, sizeof HotKeySpec);
    EnableMultiplexWakeUp(MultiplexId, MultiplexFunction);

    RegisterBlock.AX = MultiplexId;
    RegisterBlock.DX = MultiplexFunction;
    IssueInterrupt(0x2F);
    if (RegisterBlock.AX != MultiplexId && RegisterBlock.DX != MultiplexFunction)
        EndProgram();

    SetConsoleColours(7, 0);
    ClearConsole();
    DrawInstallBanner();

    RegisterBlock.AX = ReplyAX;
    RegisterBlock.DX = ReplyDX;
    PopupSleep("", 0);
    ResidentLoop();
}
