// The program's side of the resident kernel (platform/dos/kernel.S), under
// platform/popup_kernel.h: the installation, which runs once before the
// first sleep, and what the program does around each sleep. The kernel is
// reached only through its segment and the hand-over block of
// kernel_contract.h: the program may run anywhere once it has gone
// resident, the kernel never moves.
#include "platform/popup_kernel.h"

#include "platform/dos/kernel_contract.h"
#include "platform/file_calls.h"
#include "platform/memory.h"
#include "platform/process.h"

static_assert(WokenByHotKey == KernelWokeByHotKey && WokenByMultiplex == KernelWokeByMultiplex,
              "how a wake-up came: one numbering on both sides");

extern "C" {

// Kept for ROWKEEP /U's call and its answer. It lies below the part a
// sleep writes back, which it need not be: every wake-up fills it anew.
KeptData RegisterWords RegisterBlock;

extern char __kernel_end[];
extern char __kernel_paragraphs[];
extern char __image_end[];
extern char __swap_bytes[];
extern char __variable_start[], __variable_offset[], __variable_bytes[];
extern char __ems_pages[];

// residence.S
bool KernelEnterResidence(uint16_t paragraphs);
void KernelSwitchToSleep(uint16_t kernelSegment);
[[noreturn]] void KernelLeave(uint16_t kernelSegment);
// Called from there, with the program's place to come back to.
bool StoreImage(uint16_t frame);
void SleepImage(uint16_t frame);

}

namespace {

uint16_t Near(const void* pointer)
{
    return static_cast<uint16_t>(reinterpret_cast<uint32_t>(pointer));
}

uint16_t OurSegment()
{
    uint16_t segment;
    asm("movw %%cs, %0" : "=r"(segment));
    return segment;
}

// Where the kernel lies: the program's segment when it starts, its PSP.
const uint16_t KernelSegment = OurSegment();

// The program's copy of the hand-over block: filled by the installation,
// given to the kernel before the first sleep and at every sleep, taken
// from it at every wake-up. While the program is awake the kernel writes
// nothing in its block.
KernelHandOverBlock Kernel;

void TakeHandOver()
{
    CopyFromMemory(&Kernel, KernelSegment, Near(KernelHandOver), sizeof Kernel);
}

void GiveHandOver()
{
    CopyToMemory(KernelSegment, Near(KernelHandOver), &Kernel, sizeof Kernel);
}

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
const uint8_t ExpandedMemoryVector = 0x67;

// The program that started this one and that one's parents, up to the
// first that is its own parent (a command shell makes itself so), as they
// were when it went resident: X removes the program only over one of them.
// Program data, swapped with the image: the kernel never reads it.
uint16_t Starters[8];

// The awake program's DTA: its own, not the PSP's tail, where the kernel
// keeps its stack; and the interrupted program's, given back at each sleep.
uint8_t ProgramDta[128];
uint32_t InterruptedDta;

// INT 15h AH=C0h: the BIOS's configuration table, whose first feature byte
// says whether INT 09h calls the keyboard intercept (INT 15h AH=4Fh).
bool BiosHasKeyboardIntercept()
{
    uint16_t ax = 0xC000, bx = 0, es = 0;
    uint8_t failed;
    asm volatile("pushw %%es\n\t"
                 "stc\n\t"
                 "int $0x15\n\t"
                 "setc %1\n\t"
                 "movw %%es, %2\n\t"
                 "popw %%es"
                 : "+a"(ax), "=qm"(failed), "=r"(es), "+b"(bx)
                 :
                 : "cc", "memory");
    if (failed || (ax >> 8) != 0)
        return false;
    return PeekByte(es, static_cast<uint16_t>(bx + 5)) & KeyboardInterceptFeature;
}

// An INT 21h function that answers with a far pointer in ES:BX.
uint32_t DosFarPointer(uint16_t ax)
{
    uint16_t bx = 0, es = 0;
    asm volatile("pushw %%es\n\tint $0x21\n\tmovw %%es, %1\n\tpopw %%es"
                 : "+b"(bx), "=r"(es), "+a"(ax)
                 :
                 : "cc", "memory");
    return (static_cast<uint32_t>(es) << 16) | bx;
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
    uint16_t ax = static_cast<uint16_t>(0x2500 | vector);
    uint16_t segment = static_cast<uint16_t>(handler >> 16);
    uint16_t offset = static_cast<uint16_t>(handler);
    asm volatile("pushw %%ds\n\tmovw %w2, %%ds\n\tint $0x21\n\tpopw %%ds"
                 : "+a"(ax)
                 : "d"(offset), "r"(segment)
                 : "cc", "memory");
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
    uint16_t ax = 0x1A00;
    asm volatile("pushw %%ds\n\tmovw %w2, %%ds\n\tint $0x21\n\tpopw %%ds"
                 : "+a"(ax)
                 : "d"(static_cast<uint16_t>(dta)), "r"(static_cast<uint16_t>(dta >> 16))
                 : "cc", "memory");
}

// Every wake-up: the block's registers become the program's RegisterBlock,
// and the program gets a DTA of its own. How it woke.
int16_t AfterWake()
{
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
    uint16_t ax = 0x4900;
    asm volatile("pushw %%es\n\tmovw %w1, %%es\n\tint $0x21\n\tpopw %%es"
                 : "+a"(ax)
                 : "r"(environment)
                 : "cc", "memory");
    PokeWord(KernelSegment, PspEnvironment, 0);
}

struct EmsResult {
    uint16_t ax, bx, dx;
};

EmsResult CallEms(uint16_t ax, uint16_t bx, uint16_t dx)
{
    asm volatile("int $0x67" : "+a"(ax), "+b"(bx), "+d"(dx) : : "cc", "memory");
    return EmsResult{ax, bx, dx};
}

bool EmsFailed(const EmsResult& result)
{
    return (result.ax >> 8) != 0;
}

// The manager's device header carries its name at offset 0Ah of the INT 67h
// segment: looking there is safe even where INT 67h points at nothing.
bool ExpandedMemoryPresent()
{
    const char name[] = "EMMXXXX0";
    uint16_t segment = static_cast<uint16_t>(GetVector(ExpandedMemoryVector) >> 16);
    for (uint16_t i = 0; i < 8; ++i)
        if (PeekByte(segment, static_cast<uint16_t>(0x0A + i)) != static_cast<uint8_t>(name[i]))
            return false;
    return true;
}

bool TakeExpandedMemory()
{
    if (!ExpandedMemoryPresent())
        return false;
    if (EmsFailed(CallEms(0x4000, 0, 0)))
        return false;
    EmsResult version = CallEms(0x4600, 0, 0);
    if (EmsFailed(version) || static_cast<uint8_t>(version.ax) < 0x30)
        return false;
    EmsResult frame = CallEms(0x4100, 0, 0);
    if (EmsFailed(frame))
        return false;
    EmsResult allocated = CallEms(0x4300, Near(__ems_pages), 0);
    if (EmsFailed(allocated))
        return false;
    Kernel.emsFrame = frame.bx;
    Kernel.place = frame.bx;   // it runs there
    Kernel.emsHandle = allocated.dx;
    Kernel.swapMode = KernelSwapEms;
    return true;
}

bool ImageToSwapFile(const char* from, uint16_t count, uint32_t at, uint16_t copies);
void GiveUpStore();

bool CreateSwapFile(const char* path)
{
    uint16_t i = 0;
    for (; path[i] && i + 1u < sizeof Kernel.swapPath; ++i)
        Kernel.swapPath[i] = path[i];
    if (path[i])
        return false;
    Kernel.swapPath[i] = 0;
    uint16_t handle = 0;
    if (FileCreate(Kernel.swapPath, HiddenFileAttribute, handle))
        return false;
    FileClose(handle);
    Kernel.swapMode = KernelSwapFile;
    // The file at its full size now, both slots (its last byte written): a
    // drive without room for it says so before anything is drawn.
    if (!ImageToSwapFile(__kernel_end, 1, 2 * static_cast<uint32_t>(Near(__swap_bytes)) - 1, 1)) {
        GiveUpStore();
        return false;
    }
    return true;
}

void GiveUpStore()
{
    if (Kernel.swapMode == KernelSwapEms)
        CallEms(0x4500, 0, Kernel.emsHandle);
    else if (Kernel.swapMode == KernelSwapFile)
        FileDelete(Kernel.swapPath);
    Kernel.swapMode = KernelSwapWhole;
}

// The image into expanded memory through the page frame, the mapping found
// there put back after.
bool ImageToExpandedMemory()
{
    uint16_t handle = Kernel.emsHandle;
    if (EmsFailed(CallEms(0x4700, 0, handle)))
        return false;
    bool mapped = true;
    for (uint16_t page = 0; page < Near(__ems_pages); ++page)
        mapped = mapped && !EmsFailed(CallEms(static_cast<uint16_t>(0x4400 | page), page, handle));
    if (mapped)
        CopyToMemory(Kernel.emsFrame, 0, __kernel_end, Near(__swap_bytes));
    return !EmsFailed(CallEms(0x4800, 0, handle)) && mapped;
}

// `count` bytes of the image from `offset` (counted from __kernel_end) into
// the swap file at `at`, as many times as `copies` says, one after the other.
bool ImageToSwapFile(const char* from, uint16_t count, uint32_t at, uint16_t copies)
{
    uint16_t handle = 0;
    if (FileOpen(Kernel.swapPath, handle))
        return false;
    uint32_t position = 0;
    bool stored = FileSeek(handle, at, SeekFromStart, position) == 0;
    for (uint16_t copy = 0; copy < copies && stored; ++copy) {
        uint16_t done = 0;
        stored = FileWrite(handle, from, count, done) == 0 && done == count;
    }
    return FileClose(handle) == 0 && stored;
}

// Takes every hot key (its scan code, no character: what the BIOS stores for
// an Alt combination) out of the BIOS keyboard buffer, the other keys kept
// in order. True when there was one. Interrupts off.
bool TakeHotKeysFromBuffer()
{
    uint16_t start = PeekWord(BiosDataSegment, BiosKeyboardStart);
    uint16_t end = PeekWord(BiosDataSegment, BiosKeyboardEnd);
    if (!start || !end) {   // BIOSes before the AT keep no bounds
        start = BiosDefaultKeyboardStart;
        end = BiosDefaultKeyboardEnd;
    }
    uint16_t tail = PeekWord(BiosDataSegment, BiosKeyboardTail);
    uint16_t kept = PeekWord(BiosDataSegment, BiosKeyboardHead);
    bool found = false;
    for (uint16_t at = kept; at != tail;) {
        uint16_t code = PeekWord(BiosDataSegment, at);
        if ((code >> 8) == Kernel.hotScan && (code & 0xFF) == 0) {
            found = true;
        } else {
            PokeWord(BiosDataSegment, kept, code);
            kept = static_cast<uint16_t>(kept + 2 == end ? start : kept + 2);
        }
        at = static_cast<uint16_t>(at + 2 == end ? start : at + 2);
    }
    PokeWord(BiosDataSegment, BiosKeyboardTail, kept);
    return found;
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
    case KernelSwapFile: return ImageToSwapFile(__kernel_end, Near(__swap_bytes), 0, 2);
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
    if (Kernel.swapMode == KernelSwapFile &&
        !ImageToSwapFile(__variable_start, Near(__variable_bytes), Near(__variable_offset), 1))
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
    if (tryExpandedMemory && TakeExpandedMemory())
        return true;
    if (!swapFile[0])
        return true;
    return CreateSwapFile(swapFile);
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
    // With a store only the kernel stays; whole, the program with it.
    uint16_t paragraphs = Kernel.swapMode != KernelSwapWhole
                              ? Near(__kernel_paragraphs)
                              : static_cast<uint16_t>((Near(__image_end) + 15) / 16);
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
    if (TakeHotKeysFromBuffer())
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
    return true;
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
    BeforeSleep();
    GiveHandOver();   // the registers a multiplex caller gets back
    KernelLeave(KernelSegment);
}
