// Files for appending over the operating system's calls: the handles the
// program holds, and every failure as a run-time error.
#include "platform/files.h"

#include "platform/file_calls.h"

namespace {

uint16_t OpenHandles[MaxOpenFiles];
int16_t OpenCount = 0;

void Check(uint16_t dosCode)
{
    if (dosCode)
        RaiseError(ErrorForDosCode(dosCode));
}

// To offset from the end; where that is.
uint32_t SeekFromTheEnd(uint16_t handle, int32_t offset)
{
    uint32_t position = 0;
    Check(FileSeek(handle, offset, SeekFromEnd, position));
    return position;
}

} // namespace

int16_t OpenFileForAppend(const char* path)
{
    if (OpenCount >= MaxOpenFiles)
        RaiseError(ErrorTooManyFiles);
    uint16_t handle = 0;
    uint16_t failed = FileOpen(path, handle);
    if (failed == 2)
        failed = FileCreate(path, 0, handle);
    Check(failed);
    OpenHandles[OpenCount++] = handle;

    if (SeekFromTheEnd(handle, 0) != 0) {
        // Step back onto the last byte; an end-of-file mark there is overwritten.
        SeekFromTheEnd(handle, -1);
        uint8_t last = 0;
        uint16_t read = 0;
        Check(FileRead(handle, &last, 1, read));
        if (read == 1 && last == 26)
            SeekFromTheEnd(handle, -1);
    }
    return static_cast<int16_t>(handle);
}

void WriteFile(int16_t handle, const void* data, uint16_t count)
{
    uint16_t written = 0;
    Check(FileWrite(static_cast<uint16_t>(handle), data, count, written));
    if (written != count)
        RaiseError(ErrorDiskFull);
}

void CloseAllFiles()
{
    Check(CloseEveryFile());
}

uint16_t CloseEveryFile()
{
    // Every handle is committed and closed; the first failure is reported
    // after that. A close leaves the data in DOS's buffers, where a power-off
    // loses it; a DOS without the commit call (1) is no failure.
    uint16_t failed = 0;
    while (OpenCount > 0) {
        uint16_t handle = OpenHandles[--OpenCount];
        uint16_t committed = FileCommit(handle);
        uint16_t result = FileClose(handle);
        if (committed != 1 && !failed)
            failed = committed;
        if (!failed)
            failed = result;
    }
    return failed;
}

bool AnyFileOpen()
{
    return OpenCount > 0;
}

void ForgetOpenFiles()
{
    OpenCount = 0;
}
