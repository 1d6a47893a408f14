// DOS services: file calls through handles, the program's memory, the
// current directory, the end of the process.
#include "platform/dos/calls.h"
#include "platform/file_calls.h"
#include "platform/memory.h"
#include "platform/process.h"

extern "C" char __image_end[];

namespace {

// INT 21h with AX to DX.
void Dos(uint16_t ax, uint16_t bx, uint16_t cx, uint16_t dx)
{
    In.AX = ax;
    In.BX = bx;
    In.CX = cx;
    In.DX = dx;
    CallDos();
}

// DOS's error code, 0 when the call succeeded.
uint16_t Code()
{
    return CallFailed() ? (Out.AX ? Out.AX : 1) : 0;
}

} // namespace

uint16_t FileOpen(const char* path, uint16_t& handle)
{
    Dos(0x3D02, 0, 0, Near(path));
    handle = Out.AX;
    return Code();
}

uint16_t FileCreate(const char* path, uint8_t attributes, uint16_t& handle)
{
    Dos(0x3C00, 0, attributes, Near(path));
    handle = Out.AX;
    return Code();
}

uint16_t FileSeek(uint16_t handle, int32_t offset, uint8_t origin, uint32_t& position)
{
    uint32_t distance = static_cast<uint32_t>(offset);
    Dos(static_cast<uint16_t>(0x4200 | origin), handle, static_cast<uint16_t>(distance >> 16),
            static_cast<uint16_t>(distance));
    position = (static_cast<uint32_t>(Out.DX) << 16) | Out.AX;
    return Code();
}

uint16_t FileRead(uint16_t handle, void* data, uint16_t count, uint16_t& done)
{
    Dos(0x3F00, handle, count, Near(data));
    done = CallFailed() ? 0 : Out.AX;
    return Code();
}

uint16_t FileWrite(uint16_t handle, const void* data, uint16_t count, uint16_t& done)
{
    Dos(0x4000, handle, count, Near(data));
    done = CallFailed() ? 0 : Out.AX;
    return Code();
}

uint16_t FileCommit(uint16_t handle)
{
    Dos(0x6800, handle, 0, 0);
    return Code();
}

uint16_t FileClose(uint16_t handle)
{
    Dos(0x3E00, handle, 0, 0);
    return Code();
}

uint16_t FileDelete(const char* path)
{
    Dos(0x4100, 0, 0, Near(path));
    return Code();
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
    Dos(0x4A00, static_cast<uint16_t>(wanted), 0, 0);   // ES is our PSP
    if (CallFailed() && bytes > 0)
        Dos(0x4A00, Out.BX, 0, 0);   // growing past what DOS has: the largest it offers
}

// INT 21h AH=19h for the drive, AH=47h for its path (without the drive and
// the first backslash).
void CurrentDirectory(char* buffer, uint16_t size)
{
    char path[68];
    Dos(0x1900, 0, 0, 0);
    path[0] = static_cast<char>('A' + (Out.AX & 0xFF));
    path[1] = ':';
    path[2] = '\\';
    path[3] = 0;
    In.SI = Near(path + 3);
    Dos(0x4700, 0, 0, 0);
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

// Through RegisterBlock, which the kept part holds: the caller's registers
// are of no more use.
KeptCode void ExitProgram(uint8_t exitCode)
{
    RegisterBlock.AX = static_cast<uint16_t>(0x4C00 | exitCode);
    IssueInterrupt(0x21);
    __builtin_unreachable();
}
