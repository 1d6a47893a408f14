#include "platform/dos/ems_store.h"

#include "platform/dos/calls.h"
#include "platform/dos/hand_over.h"
#include "platform/memory.h"

namespace {

const uint8_t ExpandedMemoryVector = 0x67;

// INT 67h with AX, BX and DX; true when the manager answers AH = 0 (it
// could), its answer in Out.
bool CallEms(uint16_t ax, uint16_t bx, uint16_t dx)
{
    In.AX = ax;
    In.BX = bx;
    In.DX = dx;
    CallInterrupt(ExpandedMemoryVector);
    return (Out.AX >> 8) == 0;
}

// The manager's device header carries its name at offset 0Ah of the INT 67h
// segment: looking there is safe even where INT 67h points at nothing.
bool ExpandedMemoryPresent()
{
    const char name[] = "EMMXXXX0";
    uint16_t segment = PeekWord(0, 4 * ExpandedMemoryVector + 2);
    for (uint16_t i = 0; i < 8; ++i)
        if (PeekByte(segment, static_cast<uint16_t>(0x0A + i)) != static_cast<uint8_t>(name[i]))
            return false;
    return true;
}

} // namespace

bool TakeExpandedMemory()
{
    if (!ExpandedMemoryPresent())
        return false;
    if (!CallEms(0x4000, 0, 0) || !CallEms(0x4600, 0, 0) || static_cast<uint8_t>(Out.AX) < 0x30 ||
        !CallEms(0x4100, 0, 0))
        return false;
    uint16_t frame = Out.BX;
    if (!CallEms(0x4300, Near(__ems_pages), 0))
        return false;
    Kernel.emsFrame = frame;
    Kernel.place = frame;   // it runs there
    Kernel.storeHandle = Out.DX;
    Kernel.swapMode = KernelSwapEms;
    return true;
}

bool ImageToExpandedMemory()
{
    uint16_t handle = Kernel.storeHandle;
    if (!CallEms(0x4700, 0, handle))
        return false;
    bool mapped = true;
    for (uint16_t page = 0; page < Near(__ems_pages); ++page)
        mapped = mapped && CallEms(static_cast<uint16_t>(0x4400 | page), page, handle);
    if (mapped)
        CopyToMemory(Kernel.emsFrame, 0, __kernel_end, Near(__swap_bytes));
    return CallEms(0x4800, 0, handle) && mapped;
}

void GiveUpExpandedMemory()
{
    CallEms(0x4500, 0, Kernel.storeHandle);
}
