// The resident kernel on the simulated PC. It hooks the simulated vectors
// as the real kernel hooks the real ones, applies the same busy checks, and
// wakes the program by resuming its coroutine.
#include "platform/popup_kernel.h"

#include <cstdio>
#include <cstdlib>
#include <string>

#include "platform/host/simulated_pc.h"
#include "platform/interrupts.h"

namespace Pc = SimulatedPc;

RegisterWords RegisterBlock;

namespace {

const int16_t PendingTicks = 18;

struct Hook {
    uint8_t vector;
    uint16_t offset;      // of the handler in the program's segment
    uint32_t previous;
};

// INT 08h, 10h, 13h, 15h, 28h, 2Fh; the simulated BIOS always offers the
// keyboard intercept, so INT 09h is never needed here.
Hook hooks[] = {
    {0x08, 0x0110, 0}, {0x10, 0x0120, 0}, {0x13, 0x0130, 0},
    {0x15, 0x0140, 0}, {0x28, 0x0150, 0}, {0x2F, 0x0160, 0},
};

// Where the program waits while it sleeps. The simulated program's image is
// the test process itself: the file only stands for it.
enum class Store { None, Ems, File };
const uint16_t StorePages = 4;
const uint16_t StoreBytes = 512;

struct KernelState {
    Store store = Store::None;
    std::string swapFile;
    uint8_t hotScan = 0, hotCare = 0, hotState = 0;
    uint16_t muxId = 0, muxFunction = 0;
    bool resident = false;
    bool awake = false;
    bool dormant = false;
    int16_t pending = 0;
    int16_t wokenBy = 0;
    uint16_t interruptedPsp = 0;
    int16_t diskBusy = 0, videoBusy = 0;
};
KernelState kernel;

void Forget()
{
    kernel = KernelState();
    for (Hook& hook : hooks)
        hook.previous = 0;
    RegisterBlock = RegisterWords();
}

// The machine's reset also forgets a program left in memory by a test.
const bool registered = (Pc::OnReset(Forget), true);

Hook& HookFor(uint8_t vector)
{
    for (Hook& hook : hooks)
        if (hook.vector == vector)
            return hook;
    std::abort();
}

void Chain(uint8_t vector, Pc::Registers& r) { Pc::CallFar(HookFor(vector).previous, r); }

uint8_t Byte(uint16_t segment, uint16_t offset) { return Pc::Memory()[Pc::Linear(segment, offset)]; }

bool TextMode()
{
    uint8_t mode = Byte(0x0040, 0x0049);
    return mode <= 3 || mode == 7;
}

bool CanWake(bool inDosIdle)
{
    if (!kernel.resident || kernel.awake || kernel.dormant)
        return false;
    uint8_t inDos = Byte(Pc::DosDataSegment, Pc::InDosOffset);
    if (inDos > (inDosIdle ? 1 : 0) || Byte(Pc::DosDataSegment, Pc::InDosOffset - 1))
        return false;
    if (kernel.diskBusy || kernel.videoBusy || Byte(0x0050, 0x0000) == 1)
        return false;
    return Pc::InService() == 0 && TextMode();
}

// The store must be there to bring the program in.
bool StoreReady()
{
    if (kernel.store != Store::File)
        return true;
    uint8_t attributes = 0;
    return Pc::FileAttributes(kernel.swapFile, attributes) == 0;
}

void GiveUpStore()
{
    if (kernel.store == Store::Ems)
        Pc::FreeExpandedMemory(StorePages);
    else if (kernel.store == Store::File)
        Pc::DeleteFile(kernel.swapFile);
    kernel.store = Store::None;
}

bool Wake(int16_t how)
{
    kernel.pending = 0;
    if (!StoreReady())
        return false;
    kernel.awake = true;
    kernel.wokenBy = how;
    kernel.interruptedPsp = Pc::CurrentPsp();
    Pc::SetCurrentPsp(Pc::ProgramPsp);
    Pc::Resume();
    return true;
}

void TryWake(bool inDosIdle)
{
    if (kernel.pending > 0 && CanWake(inDosIdle))
        Wake(WokenByHotKey);
}

bool HotKeyMatches(uint8_t scan)
{
    if (scan != kernel.hotScan)
        return false;
    uint8_t flags = Byte(0x0040, 0x0017) & 0x7F;
    if (flags & 0x03)
        flags |= 0x03;
    return (flags & kernel.hotCare) == kernel.hotState;
}

void Timer(Pc::Registers& r)
{
    Chain(0x08, r);
    // The hot key waits through the next PendingTicks ticks.
    if (kernel.pending > 0) {
        --kernel.pending;
        if (CanWake(false))
            Wake(WokenByHotKey);
    }
}

void Video(Pc::Registers& r)
{
    ++kernel.videoBusy;
    Chain(0x10, r);
    --kernel.videoBusy;
}

void Disk(Pc::Registers& r)
{
    ++kernel.diskBusy;
    Chain(0x13, r);
    --kernel.diskBusy;
}

void KeyboardIntercept(Pc::Registers& r)
{
    if ((r.AX >> 8) == 0x4F && !kernel.awake && !kernel.dormant &&
        HotKeyMatches(static_cast<uint8_t>(r.AX))) {
        if (TextMode())
            kernel.pending = PendingTicks;
        else
            Pc::Beep();   // a pop-up in a graphics mode could not be seen
        r.Flags &= static_cast<uint16_t>(~Pc::CarryFlag);   // swallowed
        return;
    }
    Chain(0x15, r);
}

void DosIdle(Pc::Registers& r)
{
    Chain(0x28, r);
    TryWake(true);
}

void Multiplex(Pc::Registers& r)
{
    if (r.AX != kernel.muxId || r.DX != kernel.muxFunction || kernel.awake || kernel.dormant) {
        Chain(0x2F, r);
        return;
    }
    if (!CanWake(false)) {
        r.AX = 0;
        return;
    }
    RegisterBlock = RegisterWords{r.Flags, r.AX, r.BX, r.CX, r.DX, r.SI, r.DI, r.BP, r.DS, r.ES};
    // A wake-up that cannot bring the program in answers AX = 0 and leaves
    // no second-start request in the block.
    if (!Wake(WokenByMultiplex))
        RegisterBlock.AX = 0;
    const RegisterWords& b = RegisterBlock;
    uint16_t flags = r.Flags;
    r = Pc::Registers{flags, b.AX, b.BX, b.CX, b.DX, b.SI, b.DI, b.BP, b.DS, b.ES};
}

void PlaceHandlers()
{
    const uint16_t segment = Pc::ProgramPsp;
    Pc::PlaceHandler(segment, HookFor(0x08).offset, Timer);
    Pc::PlaceHandler(segment, HookFor(0x10).offset, Video);
    Pc::PlaceHandler(segment, HookFor(0x13).offset, Disk);
    Pc::PlaceHandler(segment, HookFor(0x15).offset, KeyboardIntercept);
    Pc::PlaceHandler(segment, HookFor(0x28).offset, DosIdle);
    Pc::PlaceHandler(segment, HookFor(0x2F).offset, Multiplex);
}

uint32_t Ours(const Hook& hook) { return (static_cast<uint32_t>(Pc::ProgramPsp) << 16) | hook.offset; }

} // namespace

void SetKernelHotKey(uint8_t scan, uint8_t shiftCare, uint8_t shiftState)
{
    kernel.hotScan = scan;
    kernel.hotCare = shiftCare;
    kernel.hotState = shiftState;
}

void SetKernelMultiplex(uint16_t id, uint16_t function)
{
    kernel.muxId = id;
    kernel.muxFunction = function;
}

bool KernelResident() { return kernel.resident; }

bool KernelChooseStore(const char* swapFile, bool tryExpandedMemory)
{
    if (tryExpandedMemory && Pc::TakeExpandedMemory(StorePages)) {
        kernel.store = Store::Ems;
        return true;
    }
    if (!swapFile[0])
        return true;
    uint8_t image[StoreBytes] = {};
    uint16_t handle = 0, written = 0;
    if (Pc::OpenFile(swapFile, true, handle))
        return false;
    int failed = Pc::WriteFile(handle, image, sizeof image, written);
    Pc::CloseFile(handle);
    if (failed || written != sizeof image || Pc::SetFileAttributes(swapFile, 0x02)) {
        Pc::DeleteFile(swapFile);
        return false;
    }
    kernel.swapFile = swapFile;
    kernel.store = Store::File;
    return true;
}

int16_t KernelGoResident()
{
    (void)registered;
    PlaceHandlers();
    for (Hook& hook : hooks) {
        hook.previous = Pc::Vector(hook.vector);
        Pc::SetVector(hook.vector, Ours(hook));
    }
    kernel.resident = true;
    Pc::SetCurrentPsp(Pc::ShellPsp);   // DOS goes back to the parent
    Pc::Suspend();
    return kernel.wokenBy;
}

int16_t KernelSleep()
{
    kernel.awake = false;
    Pc::SetCurrentPsp(kernel.interruptedPsp);
    Pc::Suspend();
    return kernel.wokenBy;
}

bool KernelRemovable()
{
    if (kernel.interruptedPsp > Pc::ProgramPsp)
        return false;
    for (const Hook& hook : hooks)
        if (Pc::Vector(hook.vector) != Ours(hook))
            return false;
    return true;
}

void KernelEnd(bool remove)
{
    kernel.awake = false;
    kernel.dormant = true;
    GiveUpStore();
    if (remove) {
        for (const Hook& hook : hooks) {
            Pc::SetVector(hook.vector, hook.previous);
            Pc::RemoveHandler(Pc::ProgramPsp, hook.offset);
        }
        kernel.resident = false;
        Pc::SetProgramFreed(true);
    }
    Pc::SetCurrentPsp(kernel.interruptedPsp);
    Pc::EndRun(false, 0);
}

void IssueInterrupt(uint8_t number)
{
    RegisterWords& b = RegisterBlock;
    Pc::Registers r{b.Flags, b.AX, b.BX, b.CX, b.DX, b.SI, b.DI, b.BP, b.DS, b.ES};
    Pc::Interrupt(number, r);
    b = RegisterWords{r.Flags, r.AX, r.BX, r.CX, r.DX, r.SI, r.DI, r.BP, r.DS, r.ES};
}
