#include "platform/dos/file_store.h"

#include "platform/dos/calls.h"
#include "platform/dos/hand_over.h"
#include "platform/file_calls.h"

namespace {

// `count` bytes of the image from `from` into the swap file at `at`, as
// many times as `copies` says, one after the other.
bool WriteSwapFile(const char* from, uint16_t count, uint32_t at, uint16_t copies)
{
    uint16_t handle = 0;
    if (FileOpen(Kernel.swapPath, handle))
        return false;
    uint32_t position = 0;
    bool stored = FileSeek(handle, at, SeekFromStart, position) == 0;
    for (uint16_t copy = 0; copy < copies && stored; ++copy) {
        uint16_t done = 0;
        stored = FileWrite(handle, from, count, done) == 0 && done == count;
    }
    return FileClose(handle) == 0 && stored;
}

} // namespace

bool CreateSwapFile(const char* path)
{
    uint16_t i = 0;
    for (; path[i] && i + 1u < sizeof Kernel.swapPath; ++i)
        Kernel.swapPath[i] = path[i];
    if (path[i])
        return false;
    Kernel.swapPath[i] = 0;
    uint16_t handle = 0;
    if (FileCreate(Kernel.swapPath, HiddenFileAttribute, handle))
        return false;
    FileClose(handle);
    // Its last byte written: the file at its full size now.
    if (!WriteSwapFile(__kernel_end, 1, 2 * static_cast<uint32_t>(Near(__swap_bytes)) - 1, 1)) {
        GiveUpSwapFile();
        return false;
    }
    Kernel.swapMode = KernelSwapFile;
    return true;
}

bool ImageToSwapFile()
{
    return WriteSwapFile(__kernel_end, Near(__swap_bytes), 0, 2);
}

bool ChangesToSwapFile()
{
    return WriteSwapFile(__variable_start, Near(__variable_bytes), Near(__variable_offset), 1);
}

void GiveUpSwapFile()
{
    FileDelete(Kernel.swapPath);
}
