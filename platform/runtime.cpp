#include "platform/runtime.h"

#include "platform/console.h"
#include "platform/popup_kernel.h"
#include "platform/process.h"

void* AfterErrorReport[5];

namespace {

ErrorTrap CurrentTrap = 0;

void WriteHexWord(uint16_t value)
{
    uint8_t text[4];
    for (int16_t i = 3; i >= 0; --i, value >>= 4) {
        uint8_t digit = value & 0x0F;
        text[i] = static_cast<uint8_t>(digit < 10 ? '0' + digit : 'A' + digit - 10);
    }
    WriteConsoleText(text, 4);
}

} // namespace

void SetErrorTrap(ErrorTrap trap)
{
    CurrentTrap = trap;
}

void RaiseError(int16_t error)
{
    uint16_t location = static_cast<uint16_t>(
        reinterpret_cast<uintptr_t>(__builtin_return_address(0)));
    if (CurrentTrap) {
        ErrorTrap trap = CurrentTrap;
        CurrentTrap = 0;        // an error inside the trap gets the default report
        trap(error);
    }
    ReportErrorAndExit(error, location);
}

void ReportErrorAndExit(int16_t error, uint16_t location)
{
    if (ConsoleCursorColumn() != 1)
        WriteConsoleNewLine();
    WriteConsoleString("Run-time Error");
    WriteConsoleNumber(error);
    WriteConsoleString("at ");
    WriteHexWord(location);
    WriteConsoleNewLine();
    // Resident, an error never ends the program: the report stays until a
    // key, the interrupted program gets its screen back and ROWKEEP sleeps.
    if (KernelResident())
        __builtin_longjmp(AfterErrorReport, 1);
    ExitProgram(static_cast<uint8_t>(error));
}

int16_t ErrorForDosCode(uint16_t dosCode)
{
    switch (dosCode) {
    case 2: return ErrorFileNotFound;
    case 3: return ErrorPathNotFound;
    case 4: return ErrorTooManyFiles;
    case 5: return ErrorPathFileAccess;
    case 15: return ErrorDeviceUnavailable;  // no such drive
    case 19: return ErrorPermissionDenied;   // write-protected disk
    case 21: return ErrorDiskNotReady;
    case 83: return ErrorDiskNotReady;       // failed through the critical-error handler
    default: return ErrorDeviceIo;
    }
}

void ResetRuntimeState()
{
    SetConsoleColours(7, 0);
    SetErrorTrap(0);
}
