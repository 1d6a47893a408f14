// Files: appending writes, unbuffered. Failures raise run-time errors.
#ifndef ROWKEEP_PLATFORM_FILES_H
#define ROWKEEP_PLATFORM_FILES_H

#include <stdint.h>

#include "platform/runtime.h"

const int16_t MaxOpenFiles = 4;

// Opens for appending, creating an empty file when missing. When the file's
// last byte is an end-of-file mark (26) the first byte written replaces it.
int16_t OpenFileForAppend(const char* path);
// One write of the operating system; all bytes or error 61.
void WriteFile(int16_t handle, const void* data, uint16_t count);
// Commits and closes every file, so that what was written is on the disk;
// a commit or close that fails raises its error once all are closed.
void CloseAllFiles();
// The same without raising: DOS's code of the first failure, 0 when none.
uint16_t CloseEveryFile();
bool AnyFileOpen();
// The process has ended and DOS has closed its handles: what a program that
// starts again in the same memory (the simulated PC's) must be told.
void ForgetOpenFiles();

#endif
