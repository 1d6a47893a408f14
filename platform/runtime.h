// Run-time errors and the end of the program.
#ifndef ROWKEEP_PLATFORM_RUNTIME_H
#define ROWKEEP_PLATFORM_RUNTIME_H

#include <stdint.h>

// The program's error numbers.
const int16_t ErrorIllegalFunctionCall = 5;
const int16_t ErrorDeviceTimeOut = 24;
const int16_t ErrorOutOfPaper = 27;
const int16_t ErrorFileNotFound = 53;
const int16_t ErrorFileAlreadyOpen = 55;
const int16_t ErrorDeviceIo = 57;
const int16_t ErrorDiskFull = 61;
const int16_t ErrorBadFileName = 64;
const int16_t ErrorTooManyFiles = 67;
const int16_t ErrorDeviceUnavailable = 68;
const int16_t ErrorPermissionDenied = 70;
const int16_t ErrorDiskNotReady = 71;
const int16_t ErrorPathFileAccess = 75;
const int16_t ErrorPathNotFound = 76;

typedef void (*ErrorTrap)(int16_t error);

// The trap receives every run-time error until it is set back to 0; it must
// not return. Without one, the default report ends the program.
void SetErrorTrap(ErrorTrap trap);

[[noreturn]] void RaiseError(int16_t error);
// "Run-time Error", the number and where it was raised, then
// EndAfterError.
[[noreturn]] void ReportErrorAndExit(int16_t error, uint16_t location);

// DOS's error codes in the program's numbering.
int16_t ErrorForDosCode(uint16_t dosCode);

// The end of the program: before it has gone resident the process ends
// with the exit code; resident (only where it may leave memory) it leaves.
// The shell provides it (shell/popup_services.cpp).
[[noreturn]] void EndProgram(uint8_t exitCode = 0);
// After a report: before the program has gone resident the process ends
// with the error as its exit code; resident, only the pop-up ends and the
// program sleeps again. The shell provides it too (shell/resident_loop.cpp):
// the one call from this floor up, the run-time error's way out.
[[noreturn]] void EndAfterError(uint8_t error);

// What every wake-up starts from: console colours 7 on 0, no error trap,
// the printer channel at column 0 and width 80.
void ResetRuntimeState();

#endif
