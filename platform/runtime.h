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
// "Run-time Error", the number and where it was raised. Before the program
// has gone resident the process then ends with the error as its exit code;
// resident, only the pop-up ends: on at AfterErrorReport.
[[noreturn]] void ReportErrorAndExit(int16_t error, uint16_t location);
// Where a resident program goes on after the report, marked
// (__builtin_setjmp) by the resident loop at every wake-up: its files are
// still open, the report on the screen.
extern void* AfterErrorReport[5];

// DOS's error codes in the program's numbering.
int16_t ErrorForDosCode(uint16_t dosCode);

// What every wake-up starts from: console colours 7 on 0, no error trap.
void ResetRuntimeState();

#endif
