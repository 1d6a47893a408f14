// Fills drive C: to the last cluster with C:\FILL.BIN, so that the next
// program finds the disk full. The short write that ends it is expected.
#include "platform/files.h"
#include "platform/process.h"
#include "platform/runtime.h"

namespace {

[[noreturn]] void DiskIsFull(int16_t)
{
    CloseAllFiles();
    ExitProgram(0);
}

} // namespace

extern "C" void ProgramMain()
{
    static uint8_t block[2048];
    SetErrorTrap(DiskIsFull);
    int16_t handle = OpenFileForAppend("C:\\FILL.BIN");
    for (;;)
        WriteFile(handle, block, sizeof block);
}
