// The program's side of the resident kernel (platform/dos/kernel.S), under
// platform/popup_kernel.h: the installation, which runs once before the
// first sleep, and what the program does around each sleep. Each store's
// own calls are in a file of its own (ems_store, file_store); the block
// they share with this one is platform/dos/hand_over.h.
#include "platform/popup_kernel.h"

#include "platform/dos/calls.h"
#include "platform/dos/ems_store.h"
#include "platform/dos/file_store.h"
#include "platform/dos/hand_over.h"
#include "platform/dos/kernel_contract.h"
#include "platform/dos/xms_store.h"
#include "platform/memory.h"
#include "platform/process.h"

static_assert(WokenByHotKey == KernelWokeByHotKey && WokenByMultiplex == KernelWokeByMultiplex,
              "how a wake-up came: one numbering on both sides");

extern "C" {

// residence.S
uint16_t KernelPlaceStore(uint8_t mode);
bool TakeHotKeysFromBuffer(uint8_t scan);
bool KernelEnterResidence(uint16_t paragraphs);
void KernelSwitchToSleep(uint16_t kernelSegment);
[[noreturn]] void KernelLeave(uint16_t kernelSegment);
// Called from there, with the program's place to come back to.
bool StoreImage(uint16_t frame);
void SleepImage(uint16_t frame);

}

namespace {

struct KernelHook {
    uint8_t vector;
    const char* handler;   // its offset in the kernel's segment
    uint8_t when;          // KernelHookAlways, ...NoIntercept, ...Intercept
    bool taken;
};

// The previous handlers lie in the hand-over block in this order.
#define ProgramHook(vector, handler, when) {0x##vector, handler, KernelHook##when, false},
KernelHook KernelHooks[KernelPreviousCount] = {KernelHookList(ProgramHook)};
#undef ProgramHook

struct KernelAwakeHandler {
    uint8_t vector;
    const char* handler;
};

const uint8_t KeyboardVector = 0x09;
const uint8_t SystemServicesVector = 0x15;
#define ProgramAwakeHandler(vector, handler) {0x##vector, handler},
const KernelAwakeHandler AwakeHandlers[KernelAwakeVectorCount] = {KernelAwakeList(ProgramAwakeHandler)};
#undef ProgramAwakeHandler

const uint8_t KeyboardInterceptFeature = 0x10;   // feature byte 1, bit 4

// The program that started this one and that one's parents, up to the
// first that is its own parent (a command shell makes itself so), as they
// were when it went resident: X removes the program only over one of them.
// Program data, swapped with the image: the kernel never reads it.
uint16_t Starters[8];

// The awake program's DTA: its own, not the PSP's tail, where the kernel
// keeps its stack; and the interrupted program's, given back at each sleep.
uint8_t ProgramDta[128];
uint32_t InterruptedDta;

// The PSP's fields from 02h to the kernel's stack as they were when the
// program went resident: with XMS the driver's stack lies over them
// (kernel.S, XmsCall), and DOS reads them while our PSP is current.
const uint16_t PspKeptFrom = 2, PspKeptBytes = 0x5C - PspKeptFrom;
uint8_t PspKept[PspKeptBytes];

// INT 15h AH=C0h: the BIOS's configuration table, whose first feature byte
// says whether INT 09h calls the keyboard intercept (INT 15h AH=4Fh).
bool BiosHasKeyboardIntercept()
{
    In.AX = 0xC000;
    In.Flags = CarryFlag;   // a BIOS without the call may not clear it
    CallInterrupt(0x15);
    if (CallFailed() || (Out.AX >> 8) != 0)
        return false;
    return PeekByte(Out.ES, static_cast<uint16_t>(Out.BX + 5)) & KeyboardInterceptFeature;
}

// An INT 21h function that answers with a far pointer in ES:BX.
uint32_t DosFarPointer(uint16_t ax)
{
    In.AX = ax;
    CallDos();
    return (static_cast<uint32_t>(Out.ES) << 16) | Out.BX;
}

// INT 21h AH=34h: where DOS keeps InDOS; the kernel finds the
// critical-error flag in the byte before it, as on DOS 3 and later.
uint32_t FindDosFlags() { return DosFarPointer(0x3400); }

uint32_t GetVector(uint8_t vector)
{
    return (static_cast<uint32_t>(PeekWord(0, static_cast<uint16_t>(4 * vector + 2))) << 16) |
           PeekWord(0, static_cast<uint16_t>(4 * vector));
}

// INT 21h AH=25h: DS:DX is the new handler.
void SetVector(uint8_t vector, uint32_t handler)
{
    In.AX = static_cast<uint16_t>(0x2500 | vector);
    In.DX = static_cast<uint16_t>(handler);
    In.DS = static_cast<uint16_t>(handler >> 16);
    CallDos();
}

uint32_t Ours(const KernelHook& hook)
{
    return (static_cast<uint32_t>(KernelSegment) << 16) | Near(hook.handler);
}

void Unhook()
{
    for (uint8_t i = 0; i < KernelPreviousCount; ++i)
        if (KernelHooks[i].taken)
            SetVector(KernelHooks[i].vector, Kernel.previous[i]);
}

// INT 21h AH=2Fh and AH=1Ah.
uint32_t GetDta() { return DosFarPointer(0x2F00); }

void SetDta(uint32_t dta)
{
    In.AX = 0x1A00;
    In.DX = static_cast<uint16_t>(dta);
    In.DS = static_cast<uint16_t>(dta >> 16);
    CallDos();
}

// Every wake-up: the block's registers become the program's RegisterBlock,
// and the program gets a DTA of its own. How it woke.
int16_t AfterWake()
{
    CopyToMemory(KernelSegment, PspKeptFrom, PspKept, PspKeptBytes);
    TakeHandOver();
    RegisterBlock = Kernel.registers;
    InterruptedDta = GetDta();
    SetDta((static_cast<uint32_t>(OurSegment()) << 16) | Near(ProgramDta));
    return Kernel.wokenBy;
}

// Every sleep and the end: the interrupted program's DTA back, the
// registers for a waiting multiplex caller into the block (given to the
// kernel with the program's stack, by SleepImage).
void BeforeSleep()
{
    SetDta(InterruptedDta);
    Kernel.registers = RegisterBlock;
}

void FreeEnvironment()
{
    uint16_t environment = PeekWord(KernelSegment, PspEnvironment);
    if (!environment)
        return;
    In.AX = 0x4900;
    In.ES = environment;
    CallDos();
    PokeWord(KernelSegment, PspEnvironment, 0);
}

void GiveUpStore()
{
    if (Kernel.swapMode == KernelSwapEms)
        GiveUpExpandedMemory();
    else if (Kernel.swapMode == KernelSwapXms)
        GiveUpExtendedMemory();
    else if (Kernel.swapMode == KernelSwapFile)
        GiveUpSwapFile();
    Kernel.swapMode = KernelSwapWhole;
}

} // namespace

// Called by KernelEnterResidence with the place to come back to at `frame`
// on the stack, so that the image in the store holds it. The swap file gets
// the image twice: the second copy only reserves the room for the
// interrupted program's bytes, so that no later write needs a new cluster.
extern "C" bool StoreImage(uint16_t frame)
{
    Kernel.programStack = frame;
    GiveHandOver();
    switch (Kernel.swapMode) {
    case KernelSwapEms: return ImageToExpandedMemory();
    case KernelSwapFile: return ImageToSwapFile();
    case KernelSwapXms: return ExtendedMemoryMove(__kernel_end, Near(__swap_bytes), 0);
    default: return true;
    }
}

// Called by KernelSwitchToSleep, likewise: in swap-file mode what can have
// changed of the image since it came in goes back to the file (its code and
// constants never change). An image that cannot be kept leaves the program
// dormant: it never wakes again.
extern "C" void SleepImage(uint16_t frame)
{
    Kernel.programStack = frame;
    if ((Kernel.swapMode == KernelSwapFile && !ChangesToSwapFile()) ||
        (Kernel.swapMode == KernelSwapXms &&
         !ExtendedMemoryMove(__variable_start, Near(__variable_bytes), Near(__variable_offset))))
        Kernel.state |= KernelStateDormant;
    GiveHandOver();
}

void SetKernelHotKey(uint8_t scan, uint8_t shiftCare, uint8_t shiftState)
{
    Kernel.hotScan = scan;
    Kernel.hotCare = shiftCare;
    Kernel.hotState = shiftState;
}

void SetKernelMultiplex(uint16_t id, uint16_t function)
{
    Kernel.muxId = id;
    Kernel.muxFunction = function;
}

bool KernelResident()
{
    return Kernel.state & KernelStateResident;
}

bool KernelChooseStore(const char* swapFile, bool tryExpandedMemory)
{
    // EMS, else XMS, else the file; whole only when no swapping was asked.
    if (tryExpandedMemory && TakeExpandedMemory())
        return true;
    if (!swapFile[0] && !tryExpandedMemory)
        return true;
    if (TakeExtendedMemory())
        return true;
    return !swapFile[0] || CreateSwapFile(swapFile);
}

int16_t KernelGoResident()
{
    // A self-parent gives itself: the chain stops there and fills the rest.
    // (Each PSP's parent, word 16h, through FS; STOSW writes through ES,
    // which is DS.)
    uint16_t psp = KernelSegment, at = Near(Starters), left = sizeof Starters / 2;
    asm volatile("1:\n\tmovw %%ax, %%fs\n\tmovw %%fs:%c3, %%ax\n\tstosw\n\tloop 1b"
                 : "+a"(psp), "+D"(at), "+c"(left)
                 : "i"(PspParent)
                 : "memory");
    // With a store only the kernel stays, and of the stores' routines only
    // the chosen one's: in the kernel's slot before any vector can reach
    // them (the whole one lies there already), the PSP kept up to their
    // end. Whole, the program stays with it.
    uint16_t paragraphs = Kernel.swapMode != KernelSwapWhole
                              ? KernelPlaceStore(Kernel.swapMode)
                              : static_cast<uint16_t>((Near(__image_end) + 15) / 16);
    if (Kernel.swapMode == KernelSwapXms)
        HookExtendedMemory();   // its routines in the slot now
    Kernel.inDos = FindDosFlags();
    if (Kernel.swapMode == KernelSwapWhole)
        Kernel.place = static_cast<uint16_t>(KernelSegment + Near(__kernel_paragraphs));   // where DOS loaded it
    // Ctrl-Break and Ctrl-C ignored, critical errors failed, while awake.
    for (uint8_t i = 0; i < KernelAwakeVectorCount; ++i)
        Kernel.awake[i] = KernelAwakeVector{AwakeHandlers[i].vector, Near(AwakeHandlers[i].handler), KernelSegment};
    // INT 09h or INT 15h, as the BIOS offers the keyboard intercept.
    bool intercept = BiosHasKeyboardIntercept();
    for (uint8_t i = 0; i < KernelPreviousCount; ++i) {
        KernelHook& hook = KernelHooks[i];
        hook.taken = hook.when == KernelHookAlways || (hook.when == KernelHookIntercept) == intercept;
        if (!hook.taken)
            continue;
        Kernel.previous[i] = GetVector(hook.vector);
        // The kernel chains through its block: it must hold the previous
        // handler before the vector is ours.
        GiveHandOver();
        SetVector(hook.vector, Ours(hook));
    }
    FreeEnvironment();
    CopyFromMemory(PspKept, KernelSegment, PspKeptFrom, PspKeptBytes);
    Kernel.registers = RegisterBlock;
    if (!KernelEnterResidence(paragraphs)) {
        Unhook();
        GiveUpStore();
        return 0;
    }
    return AfterWake();
}

int16_t KernelSleep()
{
    BeforeSleep();
    // Going out from here: the kernel holds an Alt-A for the next wake-up
    // while the image goes back, which can take longer than a key press.
    // One pressed since the viewer's last key, while the program was still
    // awake, went to the keyboard buffer: it is held the same way, not left
    // for the interrupted program.
    asm volatile("cli" ::: "memory");
    Kernel.state = static_cast<uint8_t>((Kernel.state & ~KernelStateAwake) | KernelStateGoingOut);
    PokeByte(KernelSegment, static_cast<uint16_t>(Near(KernelHandOver) + HandOverState), Kernel.state);
    if (TakeHotKeysFromBuffer(Kernel.hotScan))
        PokeByte(KernelSegment, static_cast<uint16_t>(Near(KernelHandOver) + HandOverPending),
                 KernelPendingTicks);
    asm volatile("sti" ::: "memory");
    KernelSwitchToSleep(KernelSegment);
    return AfterWake();
}

uint16_t KernelInterruptedPsp()
{
    return Kernel.interruptedPsp;
}

// ES is DS, as the compiler keeps it.
bool KernelStartedBy(uint16_t psp)
{
    uint16_t at = Near(Starters), left = sizeof Starters / 2;
    bool found;
    asm("repne scasw" : "+D"(at), "+c"(left), "=@ccz"(found) : "a"(psp), "m"(Starters));
    return found;
}

bool KernelVectorsOurs()
{
    for (uint8_t i = 0; i < KernelPreviousCount; ++i)
        if (KernelHooks[i].taken && GetVector(KernelHooks[i].vector) != Ours(KernelHooks[i]))
            return false;
    return Kernel.swapMode != KernelSwapXms || ExtendedMemoryHookOurs();
}

// Timer 2 at the tone; the kernel's INT 08h turns the speaker on and off.
void KernelLowBeep()
{
    asm volatile("outb %%al, $0x43" : : "a"(static_cast<uint8_t>(0xB6)));   // timer 2, square wave
    asm volatile("outb %%al, $0x42" : : "a"(static_cast<uint8_t>(KernelLowTone & 0xFF)));
    asm volatile("outb %%al, $0x42" : : "a"(static_cast<uint8_t>(KernelLowTone >> 8)));
    PokeByte(KernelSegment, static_cast<uint16_t>(Near(KernelHandOver) + HandOverBeep), KernelBeepOnce);
}

void KernelEnd()
{
    Unhook();
    if (Kernel.swapMode == KernelSwapXms)
        UnhookExtendedMemory();   // the kernel frees the block as it leaves
    BeforeSleep();
    GiveHandOver();   // the registers a multiplex caller gets back
    KernelLeave(KernelSegment);
}
