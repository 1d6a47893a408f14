// The installer's side of the simulated PC's kernel, the twin of
// platform/dos/popup_kernel.cpp: the hot key and multiplex id handed over,
// the store chosen, the hooks placed, the sleeps and the end. The kernel
// itself is platform/host/kernel.cpp.
#include "platform/popup_kernel.h"

#include <vector>

#include "platform/host/kernel.h"
#include "platform/host/simulated_kernel.h"
#include "platform/interrupts.h"
#include "platform/memory.h"
#include "platform/pc.h"

using namespace SimulatedKernel;

RegisterWords RegisterBlock;

namespace {

// The program that started this one and that one's parents, up to the
// first that is its own parent, as they were when it went resident.
uint16_t starters[8];

void Forget()
{
    kernel = KernelData();
    for (uint16_t& starter : starters)
        starter = 0;
    for (Hook& hook : hooks)
        hook.previous = 0;
    RegisterBlock = RegisterWords();
}

// The machine's reset also forgets a program left in memory by a test.
const bool registered = (Pc::OnReset(Forget), true);

void PlaceHandlers()
{
    const uint16_t segment = Pc::ProgramPsp;
#define PlaceSimulatedHandler(vector, handler, when) Pc::PlaceHandler(segment, Offset(HookFor(0x##vector)), SimulatedKernel::handler);
    KernelHookList(PlaceSimulatedHandler)
#undef PlaceSimulatedHandler
}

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

bool KernelResident() { return kernel.state & KernelStateResident; }

bool KernelChooseStore(const char* swapFile, bool tryExpandedMemory)
{
    if (tryExpandedMemory && Pc::TakeExpandedMemory(EmsPages)) {
        kernel.swapMode = KernelSwapEms;
        return true;
    }
    if (!swapFile[0])
        return true;
    std::vector<uint8_t> slots(2 * SwapBytes, 0);   // the image, the foreground's bytes
    uint16_t handle = 0, written = 0;
    if (Pc::OpenFile(swapFile, true, handle))
        return false;
    int failed = Pc::WriteFile(handle, slots.data(), static_cast<uint16_t>(slots.size()), written);
    Pc::CloseFile(handle);
    if (failed || written != slots.size() || Pc::SetFileAttributes(swapFile, 0x02)) {
        Pc::DeleteFile(swapFile);
        return false;
    }
    kernel.swapPath = swapFile;
    kernel.swapMode = KernelSwapFile;
    return true;
}

int16_t KernelGoResident()
{
    (void)registered;
    // A self-parent gives itself: the chain stops there and fills the rest.
    uint16_t psp = Pc::ProgramPsp;
    for (uint16_t& starter : starters)
        starter = psp = PeekWord(psp, PspParent);
    PlaceHandlers();
    for (Hook& hook : hooks) {
        if (!Taken(hook))
            continue;
        hook.previous = Pc::Vector(hook.vector);
        Pc::SetVector(hook.vector, Ours(hook));
    }
    kernel.state = KernelStateResident;
    Pc::SetCurrentPsp(Pc::ShellPsp);   // DOS goes back to the parent
    Pc::Suspend();
    return kernel.wokenBy;
}

// In swap-file mode the part of the image that can change goes back to the
// file at each sleep (its bytes not modelled: one byte of the first slot
// is written). False when the file cannot take it.
bool KeepImage()
{
    if (kernel.swapMode != KernelSwapFile)
        return true;
    uint16_t handle = 0, written = 0;
    uint32_t position = 0;
    const uint8_t nothing = 0;
    if (Pc::OpenFile(kernel.swapPath, false, handle))
        return false;
    bool kept = Pc::SeekFile(handle, 0, 0, position) == 0 && Pc::WriteFile(handle, &nothing, 1, written) == 0 &&
                written == 1;
    return Pc::CloseFile(handle) == 0 && kept;
}

int16_t KernelSleep()
{
    // The program marks itself going out before it writes its image back;
    // an image that cannot be kept leaves it dormant: it never wakes again.
    kernel.state = static_cast<uint8_t>((kernel.state & ~KernelStateAwake) | KernelStateGoingOut);
    if (!KeepImage())
        kernel.state |= KernelStateDormant;
    SimulatedKernel::KernelSleepEntry();
    Pc::Suspend();
    return kernel.wokenBy;
}

uint16_t KernelInterruptedPsp() { return kernel.interruptedPsp; }

bool KernelStartedBy(uint16_t psp)
{
    for (uint16_t starter : starters)
        if (starter == psp)
            return true;
    return false;
}

bool KernelVectorsOurs()
{
    for (const Hook& hook : hooks)
        if (Taken(hook) && Pc::Vector(hook.vector) != Ours(hook))
            return false;
    return true;
}

void KernelLowBeep() { Pc::Beep(); }

void KernelEnd()
{
    kernel.state |= KernelStateGoingOut;
    for (const Hook& hook : hooks) {
        if (Taken(hook))
            Pc::SetVector(hook.vector, hook.previous);
        Pc::RemoveHandler(Pc::ProgramPsp, Offset(hook));
    }
    SimulatedKernel::KernelLeaveEntry();
    Pc::EndRun(false, 0);
}

void IssueInterrupt(uint8_t number)
{
    RegisterWords& b = RegisterBlock;
    Pc::Registers r{b.Flags, b.AX, b.BX, b.CX, b.DX, b.SI, b.DI, b.BP, b.DS, b.ES};
    Pc::Interrupt(number, r);
    b = RegisterWords{r.Flags, r.AX, r.BX, r.CX, r.DX, r.SI, r.DI, r.BP, r.DS, r.ES};
}

uint16_t SimulatedKernelPlace() { return kernel.lastPlace; }
bool SimulatedKernelBorrowedForeground() { return kernel.lastBorrow == BorrowForeground; }
