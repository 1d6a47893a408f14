// The resident kernel on the simulated PC: platform/dos/kernel.S's twin,
// its routines in the same order under the same names, with the same state
// bits, over the simulated vectors, flags and memory chain. The program
// wakes by resuming its coroutine. tools/check-twins fails the build when a
// routine of kernel.S has no twin here, or stands in another order.
//
// Not modelled, each where its routine stands: INT 09h for a BIOS without
// the keyboard intercept (the simulated BIOS always has it, so that hook is
// never taken); the program's own bytes (it is the test process: the swap
// file's slots and the place where it runs only stand for it, the place
// filled with a stand-in while it is awake); the awake program's own DOS
// calls (it reaches the simulated DOS directly, never through INT 21h); the
// DOS state beyond the PSP (the DTA, the extended error, the Ctrl-Break and
// critical-error vectors); the foreground's EMS mapping (the simulated
// manager maps nothing); the stack switch and the far return frame, and
// the interrupted program's registers kept across a wake-up (the simulated
// registers have no FS or GS, which a DOS call that raised a critical
// error gives back changed on FreeDOS); the time going out takes (a sleep
// is over at once, so a hot key is never pressed while the program goes
// out, and none is left in the BIOS queue to hold); the interrupted DS
// that keeps INT 08h from waking inside DOS's own entry and exit (the
// simulated DOS has no such moments); the beep's tone and length (each
// sign is one beep); the hand-over of the registers at the end (the
// program and this kernel share RegisterBlock, so a multiplex caller of a
// removal gets it as it stands).
#include "platform/host/kernel.h"

#include <algorithm>
#include <cstdlib>

#include "platform/interrupts.h"
#include "platform/pc.h"

namespace SimulatedKernel {

#define SimulatedHook(vector, handler, when) {0x##vector, KernelHook##when, 0},
Hook hooks[KernelPreviousCount] = {KernelHookList(SimulatedHook)};
#undef SimulatedHook

KernelData kernel;

uint16_t Offset(const Hook& hook) { return static_cast<uint16_t>(0x0110 + 0x10 * (&hook - hooks)); }

uint32_t Ours(const Hook& hook) { return (static_cast<uint32_t>(Pc::ProgramPsp) << 16) | Offset(hook); }

Hook& HookFor(uint8_t vector)
{
    for (Hook& hook : hooks)
        if (hook.vector == vector)
            return hook;
    std::abort();
}

bool Taken(const Hook& hook) { return hook.when != KernelHookNoIntercept; }

namespace {

void Chain(uint8_t vector, Pc::Registers& r) { Pc::CallFar(HookFor(vector).previous, r); }

uint8_t* At(uint16_t segment, uint16_t offset = 0) { return &Pc::Memory()[Pc::Linear(segment, offset)]; }

uint16_t Word(uint16_t segment, uint16_t offset) { return At(segment, offset)[0] | At(segment, offset)[1] << 8; }

} // namespace

// ------------------------------------------------------ hardware hooks

void Int08(Pc::Registers& r)
{
    Chain(0x08, r);
    if ((kernel.state & KernelStateGoingOut) || kernel.pending == 0)
        return;
    TryHotKeyWakeOutsideDos();
    if (kernel.pending && --kernel.pending == 0)
        StartBeep();   // lapsed: press again
}

void Int28(Pc::Registers& r)
{
    Chain(0x28, r);
    if (kernel.pending)
        TryHotKeyWake(1);   // InDOS 1 is DOS's own idle wait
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
    LoadCallersFlags();
    Chain(0x21, r);
    kernel.inDosCall = false;
    TryHotKeyWakeOutsideDos();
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

void Int09(Pc::Registers& r) { Chain(0x09, r); }   // not modelled: never taken here

void Int10(Pc::Registers& r)
{
    EnterBios();
    Chain(0x10, r);
    --kernel.biosBusy;
}

void Int13(Pc::Registers& r)
{
    EnterBios();
    Chain(0x13, r);
    --kernel.biosBusy;
}

void EnterBios()
{
    ++kernel.biosBusy;
    LoadCallersFlags();
}

void LoadCallersFlags() {}   // not modelled: a simulated handler runs with the caller's flags

void Int2F(Pc::Registers& r)
{
    // Dormant, it answers that it cannot wake (CanWake below); awake or
    // switching, the call is not its own to answer.
    if (r.AX != kernel.muxId || r.DX != kernel.muxFunction ||
        (kernel.state & (KernelStateAwake | KernelStateGoingOut))) {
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

void IgnoreInterrupt() {}     // not modelled: the awake vectors are not exchanged here
void FailCriticalError() {}   // not modelled: nor is the critical-error handler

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
        StartBeep();   // a pop-up in a graphics mode could not be seen
}

void StartBeep() { Pc::Beep(); }
void StartSign() { Pc::Beep(); }   // the refusal's two tones, as one beep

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
    if (kernel.biosBusy || *At(PrintScreenSegment, 0x0000) == 1)
        return false;
    return TextMode() && Pc::InService() == 0;
}

void TryHotKeyWakeOutsideDos() { TryHotKeyWake(0); }

void TryHotKeyWake(uint8_t inDos)
{
    if (kernel.pending && CanWake(inDos))
        Wake(KernelWokeByHotKey);
}

// ------------------------------------------------------ the switch

bool Wake(uint8_t how)
{
    kernel.wokenBy = how;
    kernel.state |= KernelStateGoingOut;   // switching: an Alt-A is held
    kernel.interruptedPsp = Pc::CurrentPsp();
    kernel.foregroundStack = Pc::StackSegment();
    Pc::SetCurrentPsp(Pc::ProgramPsp);
    ExchangeAwakeVectors();
    bool in = SwapIn();
    if (!in) {
        GiveBackDos();
        kernel.lastPlace = 0;
        StartSign();   // refused: two short tones
    }
    kernel.pending = 0;   // this wake-up, done or refused, answers the presses made during it
    if (!in) {
        BackToForeground();
        return false;
    }
    kernel.state ^= KernelStateAwake | KernelStateGoingOut;
    kernel.lastPlace = kernel.place;
    kernel.lastBorrow = kernel.swapMode == KernelSwapFile ? kernel.borrow : 0;
    Pc::Resume();
    return true;
}

// ------------------------------------------------- the program's entries
// (Beside Wake, as in kernel.S.)

// The sleep: what the program borrowed back, then the interrupted program.
void KernelSleepEntry()
{
    SwapOut();
    GiveBackDos();
    BackToForeground();
}

// The end, its hooks already restored: the store and the program's memory
// given back, then the interrupted program runs on.
void KernelLeaveEntry()
{
    SwapOut();
    ReleaseStore();
    kernel.state = 0;
    Pc::SetProgramFreed(true);
    GiveBackDos();
    BackToForeground();
}

// Back in the interrupted program's context: the state the kernel keeps
// for tests.
void BackToForeground()
{
    kernel.state &= static_cast<uint8_t>(~(KernelStateAwake | KernelStateGoingOut));
}

void ExchangeAwakeVectors() {}   // not modelled: the Ctrl-Break and critical-error vectors

void GiveBackDos() { Pc::SetCurrentPsp(kernel.interruptedPsp); }   // the PSP; the rest not modelled

// ------------------------------------------------ where the program runs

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

// The store's entries (kernel.S's StoreEntries, in the slot where the
// installation copied the chosen store's routines): here they go by the
// mode.
bool SwapIn()
{
    if (kernel.swapMode == KernelSwapFile)
        return FileSwapIn();
    if (kernel.swapMode == KernelSwapEms)
        return EmsSwapIn();
    kernel.place = Pc::ProgramPsp + Pc::KernelParagraphs;   // whole: it is where it was
    return true;
}

void SwapOut()
{
    if (kernel.swapMode == KernelSwapEms)
        UnmapImage();
    else if (kernel.swapMode == KernelSwapFile)
        FileSwapOut();
}

void ReleaseStore()
{
    if (kernel.swapMode == KernelSwapEms)
        EmsRelease();
    else if (kernel.swapMode == KernelSwapFile)
        FileRelease();
    kernel.swapMode = KernelSwapWhole;
}

// ------------------------------------------------- the store: EMS

bool EmsSwapIn()
{
    kernel.place = Pc::ExpandedMemoryFrame;
    return RegionFree(kernel.place) && MapImage();
}

void EmsRelease() { Pc::FreeExpandedMemory(EmsPages); }

bool MapImage() { return true; }   // not modelled: the simulated manager maps nothing
void UnmapImage() {}               // not modelled: ... nor puts a mapping back
void Ems() {}                      // not modelled: the manager is called directly

// ------------------------------------------------- the store: swap file

// The image is read where it will run, as the real kernel does: a failed
// read has overwritten part of the frozen program's bytes, which come back
// from the second slot.
bool FileSwapIn()
{
    if (!ChoosePlace())
        return false;
    bool in = OpenSwap();
    if (in)
        in = ForegroundTransfer(true);
    if (in) {
        in = FileTransfer(false, 0);
        if (!in)
            ForegroundBack();
    }
    CloseSwap();
    if (!in) {
        GiveBackPlace();
        return false;
    }
    std::fill(At(kernel.place), At(kernel.place) + SwapBytes, ImageFill);
    return true;
}

// What the program borrowed, back.
void FileSwapOut()
{
    GiveBackPlace();
    if (kernel.borrow == BorrowForeground && OpenSwap()) {
        ForegroundBack();
        CloseSwap();
    }
}

void FileRelease() { Pc::DeleteFile(kernel.swapPath); }

// The frozen program's bytes back from the second slot where the program
// borrowed them; ForegroundTransfer(true) saves them there first. True,
// with nothing moved, when the program runs elsewhere.
void ForegroundBack() { ForegroundTransfer(false); }

bool ForegroundTransfer(bool write)
{
    return kernel.borrow != BorrowForeground || FileTransfer(write, SwapBytes);
}

// All of the program's bytes at kernel.place to or from the swap file at
// `offset`; false when they could not all move. The simulated file is
// opened for each transfer.
bool FileTransfer(bool write, uint32_t offset)
{
    uint8_t* bytes = At(kernel.place);
    uint16_t handle = 0, moved = 0;
    uint32_t position = 0;
    if (Pc::OpenFile(kernel.swapPath, false, handle))
        return false;
    int failed = Pc::SeekFile(handle, static_cast<int32_t>(offset), 0, position);
    if (!failed)
        failed = write ? Pc::WriteFile(handle, bytes, SwapBytes, moved) : Pc::ReadFile(handle, bytes, SwapBytes, moved);
    Pc::CloseFile(handle);
    return !failed && moved == SwapBytes;
}

// FileTransfer opens the file for each transfer; this is the check the
// real kernel makes on opening it: a file shorter than its two slots (cut
// by hand) is refused, for a write to the second slot would lengthen it and
// a read of the first then bring in bytes nobody wrote.
bool OpenSwap()
{
    uint16_t handle = 0;
    uint32_t length = 0;
    if (Pc::OpenFile(kernel.swapPath, false, handle))
        return false;
    int failed = Pc::SeekFile(handle, 0, 2, length);
    Pc::CloseFile(handle);
    return !failed && length >= 2u * SwapBytes;
}

void CloseSwap() {}   // not modelled: FileTransfer closes the file itself
void FilePlace() {}   // not modelled: the place rule is called directly here

// ------------------------------------------------- the store: XMS

// The simulated PC has no XMS driver: the store is never taken here.
bool XmsSwapIn() { return false; }   // not modelled: no XMS driver
void XmsRelease() {}                 // not modelled: ... nor its block
void XmsSwapOut() {}                 // not modelled: ... nor its moves
void XmsTransfer() {}                // not modelled
void XmsCall() {}                    // not modelled: ... nor its stack
void BlockEnd() {}                   // not modelled
void PlaceEnd() {}                   // not modelled

// ---------------------------------- the place rule (swap file, XMS)

void PlaceRule() {}   // not modelled: it is linked where it runs here

void GiveBackPlace()
{
    if (kernel.borrow == BorrowBlock)
        Pc::FreeMemory(kernel.place);
}

// The interrupted program or one of its parents up to the first that is
// its own parent: programs that wait for their child to end; past that
// shell, the program that started it (its previous PSP), as an editor its
// shell-out. (ChoosePlace's owner test, a loop of its own in the real
// kernel.)
static bool Frozen(uint16_t owner)
{
    const uint16_t FirstShellOwner = 9;   // below: 0 free, 8 DOS
    if (owner < FirstShellOwner)
        return false;
    uint16_t psp = kernel.interruptedPsp;
    for (int i = 0; i < 16; ++i) {
        if (psp == owner)
            return true;
        uint16_t parent = Word(psp, PspParent);
        if (parent == psp)
            return Word(psp, PspPrevious + 2) == owner;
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



} // namespace SimulatedKernel
