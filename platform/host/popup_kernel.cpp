// The resident kernel on the simulated PC: the steps of platform/dos/kernel.S
// under the same names (Int08, Int10, Int13, Int15, Int21, Int28, Int2F, IsHotKey,
// HotKeyPressed, TextMode, CanWake, TryHotKeyWake, Wake, SwapIn, SwapOut,
// ChoosePlace with its owner test Frozen, RegionFree, GiveBackPlace,
// ForegroundBack, ReleaseStore), with the same state bits, over the simulated vectors, flags
// and memory chain. The program wakes by resuming its coroutine.
//
// Not modelled: INT 09h for a BIOS without the keyboard intercept (the
// simulated BIOS always has it, so that hook is never taken); the program's
// own bytes (it is the test process: the swap file's slots and the place
// where it runs only stand for it, the place filled with a stand-in while
// it is awake); the awake program's own DOS calls (it reaches the
// simulated DOS directly, never through INT 21h); the DOS state beyond
// the PSP (the DTA, the extended error, the Ctrl-Break and critical-error
// vectors); the foreground's EMS mapping (the simulated manager maps
// nothing); the stack switch and the far return frame; the time going out
// takes (a sleep is over at once, so a hot key is never pressed while the
// program goes out, and none is left in the BIOS queue to hold); the
// interrupted DS that keeps INT 08h from waking inside DOS's own entry and
// exit (the simulated DOS has no such moments); the beep's tone and length;
// the hand-over of the registers at the end (the program and this kernel
// share RegisterBlock, so a multiplex caller of a removal gets it as it
// stands).
#include "platform/popup_kernel.h"

#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

#include "platform/dos/kernel_contract.h"
#include "platform/host/simulated_kernel.h"
#include "platform/host/simulated_pc.h"
#include "platform/interrupts.h"

namespace Pc = SimulatedPc;

RegisterWords RegisterBlock;

namespace {

const uint8_t PendingTicks = 18;

struct Hook {
    uint8_t vector;
    uint8_t when;         // KernelHookAlways, ...NoIntercept, ...Intercept
    uint32_t previous;
};

// The kernel's hooks, in the order of its list; each handler at an offset
// of its own in the kernel's segment.
#define SimulatedHook(vector, handler, when) {0x##vector, KernelHook##when, 0},
Hook hooks[] = {KernelHookList(SimulatedHook)};
#undef SimulatedHook

// Where a hook's handler lies in the kernel's segment.
uint16_t Offset(const Hook& hook) { return static_cast<uint16_t>(0x0110 + 0x10 * (&hook - hooks)); }

// The simulated BIOS always offers the keyboard intercept.
bool Taken(const Hook& hook) { return hook.when != KernelHookNoIntercept; }

// The image's stand-in: its size sets how much memory the program takes
// where it runs, in EMS pages and in the swap file's two slots (the image,
// then the frozen program's bytes where it borrowed them).
const uint16_t SwapBytes = 512;
const uint16_t SwapParagraphs = SwapBytes / 16;
const uint16_t EmsPages = 2;
const uint8_t ImageFill = 0xC3;

const uint8_t BorrowBlock = 1;        // a block from DOS
const uint8_t BorrowForeground = 2;   // the frozen program's own memory

struct KernelData {
    uint8_t state = 0;
    uint8_t swapMode = KernelSwapWhole;
    std::string swapPath;
    uint8_t hotScan = 0, hotCare = 0, hotState = 0;
    uint16_t muxId = 0, muxFunction = 0;
    uint8_t pending = 0;
    uint8_t wokenBy = 0;
    uint16_t interruptedPsp = 0;
    uint16_t foregroundStack = 0;   // SS where the wake-up broke in
    uint8_t biosBusy = 0;
    bool inDosCall = false;   // an outermost INT 21h call runs
    uint16_t place = 0;
    uint8_t borrow = 0;
    uint16_t lastPlace = 0;
    uint8_t lastBorrow = 0;
};
KernelData kernel;

void Forget()
{
    kernel = KernelData();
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

uint8_t* At(uint16_t segment, uint16_t offset = 0) { return &Pc::Memory()[Pc::Linear(segment, offset)]; }

uint16_t Word(uint16_t segment, uint16_t offset) { return At(segment, offset)[0] | At(segment, offset)[1] << 8; }

bool TextMode()
{
    uint8_t mode = *At(BiosDataSegment, BiosVideoMode);
    return mode <= 3 || mode == 7;
}

// `inDos`: the highest InDOS value allowed.
bool CanWake(uint8_t inDos)
{
    if (kernel.state != KernelStateResident)
        return false;
    if (*At(Pc::DosDataSegment, Pc::InDosOffset) > inDos || *At(Pc::DosDataSegment, Pc::InDosOffset - 1))
        return false;
    if (kernel.biosBusy || *At(0x0050, 0x0000) == 1)
        return false;
    return TextMode() && Pc::InService() == 0;
}

// No vector that can run while the program is awake points into the
// memory from `place` on: every vector counts, the processor's exceptions
// too, but INT 22h (the foreground's way back at its end) and INT 30h and
// 31h (DOS's far jump for CP/M-style calls, no vectors).
bool RegionFree(uint16_t place)
{
    for (int v = 0; v < 256; ++v) {
        if (v == 0x22 || v == 0x30 || v == 0x31)
            continue;
        uint32_t vector = Pc::Vector(static_cast<uint8_t>(v));
        uint32_t paragraph = (vector >> 16) + ((vector & 0xFFFF) >> 4);
        if (paragraph > 0xFFFF)
            continue;   // above 1 MB
        if (paragraph >= place && paragraph - place < SwapParagraphs)
            return false;
    }
    return true;
}

void GiveBackPlace()
{
    if (kernel.borrow == BorrowBlock)
        Pc::FreeMemory(kernel.place);
}

const uint16_t FirstShellOwner = 9;   // below: 0 free, 8 DOS

// The interrupted program or one of its parents up to the first that is
// its own parent: programs that wait for their child to end.
bool Frozen(uint16_t owner)
{
    if (owner < FirstShellOwner)
        return false;
    uint16_t psp = kernel.interruptedPsp;
    for (int i = 0; i < 16; ++i) {
        if (psp == owner)
            return true;
        uint16_t parent = Word(psp, PspParent);
        if (parent == psp)
            break;
        psp = parent;
    }
    return false;
}

// First a block DOS allocates; else the highest block of the memory chain
// that a frozen program owns, from its start, above the first 64 KB of a
// program's own block and above the 64 KB from the stack the interrupted
// program ran on when that lies in the block; never where a vector points.
bool ChoosePlace()
{
    kernel.borrow = BorrowBlock;
    if (Pc::AllocateMemory(SwapParagraphs, kernel.place) == 0) {
        if (RegionFree(kernel.place))
            return true;
        GiveBackPlace();
    }
    kernel.borrow = BorrowForeground;
    uint16_t best = 0;
    for (const auto& block : Pc::MemoryChain()) {
        uint16_t start = block.first, owner = block.second.owner;
        uint32_t end = start + block.second.paragraphs;
        if (!Frozen(owner))
            continue;
        uint32_t low = start;
        uint16_t stack = kernel.foregroundStack;
        if (stack >= start && stack < end)
            low = stack + 0x1000u;
        else if (owner == start)
            low = start + 0x1000u;
        if (low > 0xFFFF || end < SwapParagraphs || end - SwapParagraphs < low)
            continue;   // it does not fit
        if (RegionFree(static_cast<uint16_t>(low)))
            best = static_cast<uint16_t>(low);   // the highest so far
    }
    kernel.place = best;
    return best != 0;
}

int SwapFile(bool write, uint32_t offset, uint8_t* bytes)
{
    uint16_t handle = 0, moved = 0;
    uint32_t position = 0;
    if (Pc::OpenFile(kernel.swapPath, false, handle))
        return 1;
    int failed = Pc::SeekFile(handle, static_cast<int32_t>(offset), 0, position);
    if (!failed)
        failed = write ? Pc::WriteFile(handle, bytes, SwapBytes, moved) : Pc::ReadFile(handle, bytes, SwapBytes, moved);
    Pc::CloseFile(handle);
    return failed || moved != SwapBytes;
}

// The frozen program's bytes back from the second slot where the program
// borrowed them.
void ForegroundBack()
{
    if (kernel.borrow == BorrowForeground)
        SwapFile(false, SwapBytes, At(kernel.place));
}

// Brings the program in at kernel.place (in swap-file mode choosing it
// first); false when it cannot, with all memory as before.
bool SwapIn()
{
    if (kernel.swapMode == KernelSwapWhole) {
        kernel.place = Pc::ProgramPsp + Pc::KernelParagraphs;
        return true;
    }
    if (kernel.swapMode == KernelSwapEms) {
        kernel.place = Pc::ExpandedMemoryFrame;
        return RegionFree(kernel.place);
    }
    if (!ChoosePlace())
        return false;
    // The image is read where it will run, as the kernel does: a failed
    // read has overwritten part of the frozen program's bytes, which come
    // back from the second slot.
    if (kernel.borrow == BorrowForeground && SwapFile(true, SwapBytes, At(kernel.place))) {
        GiveBackPlace();
        return false;
    }
    if (SwapFile(false, 0, At(kernel.place))) {
        ForegroundBack();
        GiveBackPlace();
        return false;
    }
    std::fill(At(kernel.place), At(kernel.place) + SwapBytes, ImageFill);
    return true;
}

// What the program borrowed, back.
void SwapOut()
{
    if (kernel.swapMode != KernelSwapFile)
        return;
    GiveBackPlace();
    ForegroundBack();
}

void ReleaseStore()
{
    if (kernel.swapMode == KernelSwapEms)
        Pc::FreeExpandedMemory(EmsPages);
    else if (kernel.swapMode == KernelSwapFile)
        Pc::DeleteFile(kernel.swapPath);
    kernel.swapMode = KernelSwapWhole;
}

// Back in the interrupted program's context: the state the kernel keeps
// for tests.
void BackToForeground()
{
    kernel.state &= static_cast<uint8_t>(~(KernelStateAwake | KernelStateGoingOut));
    Pc::SetCurrentPsp(kernel.interruptedPsp);
}

bool Wake(uint8_t how)
{
    kernel.wokenBy = how;
    kernel.state |= KernelStateGoingOut;   // switching: an Alt-A is held
    kernel.interruptedPsp = Pc::CurrentPsp();
    kernel.foregroundStack = Pc::StackSegment();
    Pc::SetCurrentPsp(Pc::ProgramPsp);
    bool in = SwapIn();
    kernel.pending = 0;   // this wake-up, done or refused, answers the presses made during it
    if (!in) {
        kernel.lastPlace = 0;
        Pc::Beep();   // refused: two short tones
        BackToForeground();
        return false;
    }
    kernel.state ^= KernelStateAwake | KernelStateGoingOut;
    kernel.lastPlace = kernel.place;
    kernel.lastBorrow = kernel.swapMode == KernelSwapFile ? kernel.borrow : 0;
    Pc::Resume();
    return true;
}

void TryHotKeyWake(uint8_t inDos)
{
    if (kernel.pending && CanWake(inDos))
        Wake(KernelWokeByHotKey);
}

bool IsHotKey(uint8_t scan)
{
    uint8_t state = kernel.state & (KernelStateResident | KernelStateAwake | KernelStateDormant);
    if (state != KernelStateResident || scan != kernel.hotScan)
        return false;
    uint8_t flags = *At(BiosDataSegment, BiosShiftFlags);
    if (flags & 0x03)
        flags |= 0x03;
    return (flags & kernel.hotCare) == kernel.hotState;
}

void HotKeyPressed()
{
    if (TextMode())
        kernel.pending = PendingTicks;
    else
        Pc::Beep();   // a pop-up in a graphics mode could not be seen
}

void Int08(Pc::Registers& r)
{
    Chain(0x08, r);
    if ((kernel.state & KernelStateGoingOut) || kernel.pending == 0)
        return;
    TryHotKeyWake(0);
    if (kernel.pending && --kernel.pending == 0)
        Pc::Beep();   // lapsed: press again
}

void Int09(Pc::Registers& r) { Chain(0x09, r); }   // not modelled: never taken here

void Int10(Pc::Registers& r)
{
    ++kernel.biosBusy;
    Chain(0x10, r);
    --kernel.biosBusy;
}

void Int13(Pc::Registers& r)
{
    ++kernel.biosBusy;
    Chain(0x13, r);
    --kernel.biosBusy;
}

void Int15(Pc::Registers& r)
{
    if ((r.AX >> 8) == 0x4F && IsHotKey(static_cast<uint8_t>(r.AX))) {
        HotKeyPressed();
        r.Flags &= static_cast<uint16_t>(~Pc::CarryFlag);   // swallowed
        return;
    }
    Chain(0x15, r);
}

void Int21(Pc::Registers& r)
{
    uint8_t function = static_cast<uint8_t>(r.AX >> 8);
    if (function == 0x00 || function == 0x31 || function == 0x4B || function == 0x4C) {
        kernel.inDosCall = false;   // they never come back here
        Chain(0x21, r);
        return;
    }
    if (kernel.inDosCall) {   // nested: straight on
        Chain(0x21, r);
        return;
    }
    kernel.inDosCall = true;
    Chain(0x21, r);
    kernel.inDosCall = false;
    TryHotKeyWake(0);
}

void Int28(Pc::Registers& r)
{
    Chain(0x28, r);
    if (kernel.pending)
        TryHotKeyWake(1);   // InDOS 1 is DOS's own idle wait
}

void Int2F(Pc::Registers& r)
{
    if (r.AX != kernel.muxId || r.DX != kernel.muxFunction || kernel.state != KernelStateResident) {
        Chain(0x2F, r);
        return;
    }
    if (!CanWake(0)) {
        r.AX = 0;
        return;
    }
    RegisterBlock = RegisterWords{r.Flags, r.AX, r.BX, r.CX, r.DX, r.SI, r.DI, r.BP, r.DS, r.ES};
    // A wake-up that cannot bring the program in answers AX = 0 and leaves
    // no second-start request in the block.
    if (!Wake(KernelWokeByMultiplex))
        RegisterBlock.AX = 0;
    const RegisterWords& b = RegisterBlock;
    uint16_t flags = r.Flags;
    r = Pc::Registers{flags, b.AX, b.BX, b.CX, b.DX, b.SI, b.DI, b.BP, b.DS, b.ES};
}

void PlaceHandlers()
{
    const uint16_t segment = Pc::ProgramPsp;
#define PlaceSimulatedHandler(vector, handler, when) Pc::PlaceHandler(segment, Offset(HookFor(0x##vector)), handler);
    KernelHookList(PlaceSimulatedHandler)
#undef PlaceSimulatedHandler
}

uint32_t Ours(const Hook& hook) { return (static_cast<uint32_t>(Pc::ProgramPsp) << 16) | Offset(hook); }

// The program's side of a sleep: the kernel's, then back to the
// interrupted program.
void GoOut()
{
    kernel.state = static_cast<uint8_t>((kernel.state & ~KernelStateAwake) | KernelStateGoingOut);
    SwapOut();
    BackToForeground();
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

int16_t KernelSleep()
{
    GoOut();
    Pc::Suspend();
    return kernel.wokenBy;
}

bool KernelRemovable() { return !KernelAbove(kernel.interruptedPsp) && KernelVectorsOurs(); }

bool KernelAbove(uint16_t psp) { return psp > Pc::ProgramPsp; }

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
    SwapOut();
    ReleaseStore();
    for (const Hook& hook : hooks) {
        if (Taken(hook))
            Pc::SetVector(hook.vector, hook.previous);
        Pc::RemoveHandler(Pc::ProgramPsp, Offset(hook));
    }
    kernel.state = 0;
    Pc::SetProgramFreed(true);
    BackToForeground();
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
