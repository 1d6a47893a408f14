// DOS services: file calls through handles, the program's memory, the
// current directory, the end of the process.
#include "platform/file_calls.h"
#include "platform/memory.h"
#include "platform/process.h"

extern "C" char __image_end[];

namespace {

struct DosResult {
    uint16_t ax;
    uint16_t dx;
    uint16_t cx;
    uint16_t bx;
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
    result.cx = cx;
    result.bx = bx;
    result.failed = carry != 0;
    return result;
}

uint16_t Near(const void* pointer)
{
    return static_cast<uint16_t>(reinterpret_cast<uint32_t>(pointer));
}

uint16_t Code(const DosResult& result)
{
    return result.failed ? (result.ax ? result.ax : 1) : 0;
}

uint16_t OurSegment()
{
    uint16_t segment;
    asm("movw %%cs, %0" : "=r"(segment));
    return segment;
}

} // namespace

uint16_t FileOpen(const char* path, uint16_t& handle)
{
    DosResult opened = CallDos(0x3D02, 0, 0, Near(path));
    handle = opened.ax;
    return Code(opened);
}

uint16_t FileCreate(const char* path, uint8_t attributes, uint16_t& handle)
{
    DosResult created = CallDos(0x3C00, 0, attributes, Near(path));
    handle = created.ax;
    return Code(created);
}

uint16_t FileSeek(uint16_t handle, int32_t offset, uint8_t origin, uint32_t& position)
{
    uint32_t distance = static_cast<uint32_t>(offset);
    DosResult moved = CallDos(static_cast<uint16_t>(0x4200 | origin), handle,
                              static_cast<uint16_t>(distance >> 16), static_cast<uint16_t>(distance));
    position = (static_cast<uint32_t>(moved.dx) << 16) | moved.ax;
    return Code(moved);
}

uint16_t FileRead(uint16_t handle, void* data, uint16_t count, uint16_t& done)
{
    DosResult read = CallDos(0x3F00, handle, count, Near(data));
    done = read.failed ? 0 : read.ax;
    return Code(read);
}

uint16_t FileWrite(uint16_t handle, const void* data, uint16_t count, uint16_t& done)
{
    DosResult written = CallDos(0x4000, handle, count, Near(data));
    done = written.failed ? 0 : written.ax;
    return Code(written);
}

uint16_t FileCommit(uint16_t handle)
{
    return Code(CallDos(0x6800, handle, 0, 0));
}

uint16_t FileClose(uint16_t handle)
{
    return Code(CallDos(0x3E00, handle, 0, 0));
}

uint16_t FileDelete(const char* path)
{
    return Code(CallDos(0x4100, 0, 0, Near(path)));
}

// INT 21h AH=4Ah on the program's block; the size it has now is in the
// block's memory control block, the paragraph before the PSP.
void ChangeMemoryAllocation(int32_t bytes)
{
    uint16_t psp = OurSegment();
    uint16_t mcb = static_cast<uint16_t>(psp - 1);
    uint16_t now;
    asm volatile("movw %w1, %%fs\n\tmovw %%fs:%c2, %0" : "=r"(now) : "r"(mcb), "i"(McbSize) : "memory");
    int32_t needed = (Near(__image_end) + 15) / 16;
    int32_t wanted = now + bytes / 16;
    if (wanted < needed)
        wanted = needed;
    if (wanted > 0xFFFF)
        wanted = 0xFFFF;
    uint16_t ax = 0x4A00;
    uint16_t bx = static_cast<uint16_t>(wanted);
    uint8_t failed;
    asm volatile("pushw %%es\n\tmovw %w3, %%es\n\tint $0x21\n\tsetc %1\n\tpopw %%es"
                 : "+a"(ax), "=qm"(failed), "+b"(bx)
                 : "r"(psp)
                 : "cc", "memory");
    if (failed && bytes > 0) {
        // Growing past what DOS has: take the largest it offers.
        ax = 0x4A00;
        asm volatile("pushw %%es\n\tmovw %w2, %%es\n\tint $0x21\n\tpopw %%es"
                     : "+a"(ax), "+b"(bx)
                     : "r"(psp)
                     : "cc", "memory");
    }
}

// INT 21h AH=19h for the drive, AH=47h for its path (without the drive and
// the first backslash).
void CurrentDirectory(char* buffer, uint16_t size)
{
    char path[68];
    DosResult drive = CallDos(0x1900, 0, 0, 0);
    path[0] = static_cast<char>('A' + (drive.ax & 0xFF));
    path[1] = ':';
    path[2] = '\\';
    path[3] = 0;
    uint16_t si = Near(path + 3);
    uint16_t ax = 0x4700, dx = 0;
    asm volatile("int $0x21" : "+a"(ax), "+d"(dx), "+S"(si) : : "cc", "memory");
    uint16_t i = 0;
    for (; i + 1 < size && path[i]; ++i)
        buffer[i] = path[i];
    if (size)
        buffer[i] = 0;
}

// The PSP: the command line's length at 80h, its text from 81h.
uint8_t CommandLineCharacter(uint16_t index)
{
    uint16_t psp = OurSegment();
    return index < PeekByte(psp, PspCommandLength) ? PeekByte(psp, static_cast<uint16_t>(PspCommandLine + index)) : 0;
}

// The parent's PSP is at 16h of ours, in our segment.
KeptCode uint16_t ParentProcess()
{
    uint16_t parent;
    asm("movw %%cs:%c1, %0" : "=r"(parent) : "i"(PspParent));
    return parent;
}

KeptCode void ExitProgram(uint8_t exitCode)
{
    uint16_t ax = static_cast<uint16_t>(0x4C00 | exitCode);
    asm volatile("int $0x21" : : "a"(ax) : "memory");
    __builtin_unreachable();
}
