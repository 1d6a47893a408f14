#include "shell/popup_services.h"

#include "platform/files.h"
#include "platform/keyboard.h"
#include "platform/popup_kernel.h"
#include "platform/printer.h"
#include "platform/process.h"
#include "platform/runtime.h"

namespace {

int16_t WokenBy = 0;
// The hot key's scan code: never among the keys set aside for the program.
uint8_t HotScan = 0;
// Set by ChooseSwapStore, taken by the first sleep.
bool StoreChosen = false;

// Either Shift key stands for both.
uint8_t BothShifts(uint8_t bits)
{
    return (bits & 0x03) ? static_cast<uint8_t>(bits | 0x03) : bits;
}

} // namespace

void DefineHotKey(const uint8_t* spec, int16_t length)
{
    if (length != 2 && length != 3)
        RaiseError(ErrorIllegalFunctionCall);
    uint8_t ignored = length == 3 ? spec[2] : 0x10;
    uint8_t care = BothShifts(static_cast<uint8_t>(0x7F ^ (ignored & 0x7F)));
    uint8_t state = BothShifts(spec[0] & 0x7F);
    HotScan = spec[1];
    SetKernelHotKey(spec[1], care, static_cast<uint8_t>(state & care));
}

void EnableMultiplexWakeUp(uint16_t id, uint16_t function)
{
    SetKernelMultiplex(id, function);
}

void ChooseSwapStore(const char* swapSpec, uint16_t options)
{
    if (swapSpec[0] && (swapSpec[1] != ':' || swapSpec[2] != '\\'))
        RaiseError(ErrorBadFileName);
    if (!KernelChooseStore(swapSpec, (options & SleepInExpandedMemory) != 0))
        RaiseError(ErrorIllegalFunctionCall);
    StoreChosen = true;
}

void PopupSleep(const char* swapSpec, uint16_t options)
{
    if (AnyFileOpen())
        RaiseError(ErrorFileAlreadyOpen);
    if (!KernelResident()) {
        if (!StoreChosen)
            ChooseSwapStore(swapSpec, options);
        StoreChosen = false;
        WokenBy = KernelGoResident();
        if (!WokenBy)
            RaiseError(ErrorIllegalFunctionCall);
    } else {
        GiveBackKeys();
        WokenBy = KernelSleep();
    }
    // Keys typed ahead stay the interrupted program's.
    SetAsideKeys(HotScan);
    ResetRuntimeState();
    ResetPrinterChannel();
}

int16_t PopupStatus(int16_t query)
{
    if (query != 1)
        return 0;
    if (!KernelResident())
        return 1;
    return WokenBy == WokenByHotKey && !RemovalHold(KernelInterruptedPsp()) ? 1 : 0;
}

int16_t RemovalHold(uint16_t psp)
{
    if (!KernelStartedBy(psp))
        return HeldByOtherProgram;
    return KernelVectorsOurs() ? 0 : HeldByVectors;
}

void SignRefusedRemoval()
{
    KernelLowBeep();
}

void EndProgram(uint8_t exitCode)
{
    if (!KernelResident())
        ExitProgram(exitCode);
    GiveBackKeys();
    KernelEnd();
}
