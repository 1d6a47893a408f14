// The program as a DOS process: its memory and where it was started.
// Implemented by platform/dos/dos.cpp (INT 21h) with platform/dos/process.S
// (the kept routines) and platform/host/host_platform.cpp.
#ifndef ROWKEEP_PLATFORM_PROCESS_H
#define ROWKEEP_PLATFORM_PROCESS_H

#include <stdint.h>

// Changes the program's memory allocation by `bytes`. It never shrinks
// below what the program needs (its image, data and stack), so a large
// negative change leaves exactly that.
void ChangeMemoryAllocation(int32_t bytes);
// The current directory of the current drive, "C:\" and the path, as a
// zero-terminated string cut to `size` bytes.
void CurrentDirectory(char* buffer, uint16_t size);
// The command line's character at `index` (from 0, what follows the
// program's name in the PSP), 0 past its end.
uint8_t CommandLineCharacter(uint16_t index);
// The PSP of the program that started this one (the shell, as a rule).
uint16_t ParentProcess();
// The end of the process itself (INT 21h AH=4Ch). Kept code (below).
[[noreturn]] void ExitProgram(uint8_t exitCode);

// Text up to its 0 through DOS's standard output (INT 21h, handle 1), so
// that the shell can redirect or pipe it; each '\n' goes out as CR LF.
// Kept code (below).
extern "C" void WriteStandardOutput(const char* text);

// What still runs once RunInKeptMemory has given the program's memory back
// (code, its constants, variables): linked right above the kernel, where
// the build refuses any reference from it to the rest of the program.
#define KeptCode __attribute__((section(".text.kept")))
#define KeptData __attribute__((section(".data.kept")))
// Gives DOS back all of the program's memory but its PSP, the kernel's
// bytes (a copy that is not resident runs no kernel: they become its
// stack) and the kept part, then runs `finish` there. Another program may
// take the memory given back from then on (ROWKEEP /U: the resident copy
// wakes in it).
extern "C" [[noreturn]] void RunInKeptMemory(void (*finish)());

#endif
