// The program as a DOS process: its memory and where it was started.
// Implemented by platform/dos/dos.cpp (INT 21h) and
// platform/host/host_platform.cpp.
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

#endif
