// DOS services: files through handles, the end of the process.
#include "platform/files.h"
#include "platform/runtime.h"

namespace {

int16_t OpenHandles[MaxOpenFiles];
int16_t OpenCount = 0;

struct DosResult {
    uint16_t ax;
    uint16_t dx;
    bool failed;
};

DosResult CallDos(uint16_t ax, uint16_t bx, uint16_t cx, uint16_t dx)
{
    DosResult result;
    uint8_t carry;
    asm volatile("int $0x21\n\tsetc %2"
                 : "+a"(ax), "+d"(dx), "=qm"(carry), "+b"(bx), "+c"(cx)
                 :
                 : "cc", "memory");
    result.ax = ax;
    result.dx = dx;
    result.failed = carry != 0;
    return result;
}

uint16_t Near(const void* pointer)
{
    return static_cast<uint16_t>(reinterpret_cast<uint32_t>(pointer));
}

int16_t ErrorForDosCode(uint16_t code)
{
    switch (code) {
    case 2: return ErrorFileNotFound;
    case 3: return ErrorPathNotFound;
    case 4: return ErrorTooManyFiles;
    case 5: return ErrorPathFileAccess;
    case 15: return ErrorDeviceUnavailable; // no such drive
    case 19: return ErrorPermissionDenied;  // write-protected disk
    case 21: return ErrorDiskNotReady;
    case 83: return ErrorDiskNotReady;      // failed through the critical-error handler
    default: return ErrorDeviceIo;
    }
}

DosResult Checked(DosResult result)
{
    if (result.failed)
        RaiseError(ErrorForDosCode(result.ax));
    return result;
}

void Close(int16_t handle)
{
    CallDos(0x3E00, static_cast<uint16_t>(handle), 0, 0);
}

} // namespace

int16_t OpenFileForAppend(const char* path)
{
    if (OpenCount >= MaxOpenFiles)
        RaiseError(ErrorTooManyFiles);
    DosResult opened = CallDos(0x3D02, 0, 0, Near(path));
    if (opened.failed && opened.ax == 2)
        opened = CallDos(0x3C00, 0, 0, Near(path));
    int16_t handle = static_cast<int16_t>(Checked(opened).ax);
    OpenHandles[OpenCount++] = handle;

    DosResult end = Checked(CallDos(0x4202, static_cast<uint16_t>(handle), 0, 0));
    if (end.ax != 0 || end.dx != 0) {
        // Step back onto the last byte; an end-of-file mark there is overwritten.
        Checked(CallDos(0x4202, static_cast<uint16_t>(handle), 0xFFFF, 0xFFFF));
        uint8_t last = 0;
        DosResult read = Checked(CallDos(0x3F00, static_cast<uint16_t>(handle), 1, Near(&last)));
        if (read.ax == 1 && last == 26)
            Checked(CallDos(0x4202, static_cast<uint16_t>(handle), 0xFFFF, 0xFFFF));
    }
    return handle;
}

void WriteFile(int16_t handle, const void* data, uint16_t count)
{
    DosResult written = Checked(CallDos(0x4000, static_cast<uint16_t>(handle), count, Near(data)));
    if (written.ax != count)
        RaiseError(ErrorDiskFull);
}

void CloseAllFiles()
{
    while (OpenCount > 0)
        Close(OpenHandles[--OpenCount]);
}

bool AnyFileOpen()
{
    return OpenCount > 0;
}

void ExitProgram(uint8_t exitCode)
{
    uint16_t ax = static_cast<uint16_t>(0x4C00 | exitCode);
    asm volatile("int $0x21" : : "a"(ax) : "memory");
    __builtin_unreachable();
}
