// The program's side of the resident kernel (platform/dos/kernel.S): the
// installation, which runs once before the first sleep, and the checks and
// steps that run while the program is awake. None of it is needed while
// the program sleeps.
#include "platform/popup_kernel.h"

#include "platform/file_calls.h"
#include "platform/memory.h"

extern "C" {


extern uint8_t KernelState;
extern uint8_t KernelWokenBy;
extern uint8_t KernelHotScan, KernelHotCare, KernelHotState;
extern uint16_t KernelMuxId, KernelMuxFunction;
extern uint32_t KernelInDos;
extern uint16_t KernelDta;
extern uint16_t KernelPsp, KernelInterruptedPsp;
// The kernel's handlers and the far pointers they chain through.
void Int08(), Int09(), Int10(), Int13(), Int15(), Int28(), Int2F();
extern uint32_t Old08, Old09, Old10, Old13, Old15, Old28, Old2F;
// The Ctrl-Break, Ctrl-C and critical-error handlers the kernel puts in
// while the program is awake: vector, offset and segment.
struct AwakeVector {
    uint8_t vector;
    uint16_t offset, segment;
} __attribute__((packed));
extern AwakeVector AwakeVectors[3];
extern uint8_t KernelSwapMode;
extern uint16_t KernelEmsHandle, KernelEmsFrame;
extern char KernelSwapPath[14];

extern char __image_end[];
extern char __kernel_paragraphs[];

int16_t KernelEnterResidence(uint16_t paragraphs);
int16_t KernelSwitchToSleep();
[[noreturn]] void KernelLeave(bool remove);

}

namespace {

struct KernelHook {
    uint8_t vector;
    void (*handler)();
    uint32_t* previous;
    bool taken;
};

// INT 09h or INT 15h, as the BIOS offers the keyboard intercept.
KernelHook KernelHooks[] = {
    {0x08, Int08, &Old08, true}, {0x09, Int09, &Old09, false}, {0x10, Int10, &Old10, true},
    {0x13, Int13, &Old13, true}, {0x15, Int15, &Old15, false}, {0x28, Int28, &Old28, true},
    {0x2F, Int2F, &Old2F, true},
};
const uint8_t KernelHookCount = sizeof KernelHooks / sizeof KernelHooks[0];


const uint8_t StateResident = 0x01;
const uint8_t KeyboardVector = 0x09;
const uint8_t SystemServicesVector = 0x15;
const uint16_t PspEnvironment = 0x2C;
const uint8_t KeyboardInterceptFeature = 0x10;   // feature byte 1, bit 4
const uint8_t SwapEms = 1;
const uint8_t SwapFile = 2;
const uint8_t ExpandedMemoryVector = 0x67;
const uint16_t EmsPages = 4;   // the whole page frame: the image and the foreground's bytes

uint16_t OurSegment()
{
    uint16_t segment;
    asm("movw %%cs, %0" : "=r"(segment));
    return segment;
}

uint16_t Near(const void* pointer)
{
    return static_cast<uint16_t>(reinterpret_cast<uint32_t>(pointer));
}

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

// INT 21h AH=34h: where DOS keeps InDOS; the kernel finds the
// critical-error flag in the byte before it, as on DOS 3 and later.
void FindDosFlags()
{
    uint16_t bx = 0, es = 0, ax = 0x3400;
    asm volatile("pushw %%es\n\tint $0x21\n\tmovw %%es, %1\n\tpopw %%es"
                 : "+b"(bx), "=r"(es), "+a"(ax)
                 :
                 : "cc", "memory");
    KernelInDos = (static_cast<uint32_t>(es) << 16) | bx;
}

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
    return (static_cast<uint32_t>(OurSegment()) << 16) | Near(reinterpret_cast<const void*>(hook.handler));
}

void FreeEnvironment()
{
    uint16_t environment = PeekWord(OurSegment(), PspEnvironment);
    if (!environment)
        return;
    uint16_t ax = 0x4900;
    asm volatile("pushw %%es\n\tmovw %w1, %%es\n\tint $0x21\n\tpopw %%es"
                 : "+a"(ax)
                 : "r"(environment)
                 : "cc", "memory");
    PokeWord(OurSegment(), PspEnvironment, 0);
}

struct EmsResult {
    uint16_t ax, bx, dx;
};

EmsResult CallEms(uint16_t ax, uint16_t bx, uint16_t dx)
{
    asm volatile("int $0x67" : "+a"(ax), "+b"(bx), "+d"(dx) : : "cc", "memory");
    return EmsResult{ax, bx, dx};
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
    if (CallEms(0x4000, 0, 0).ax >> 8)
        return false;
    EmsResult version = CallEms(0x4600, 0, 0);
    if ((version.ax >> 8) || static_cast<uint8_t>(version.ax) < 0x30)
        return false;
    EmsResult frame = CallEms(0x4100, 0, 0);
    if (frame.ax >> 8)
        return false;
    EmsResult allocated = CallEms(0x4300, EmsPages, 0);
    if (allocated.ax >> 8)
        return false;
    KernelEmsFrame = frame.bx;
    KernelEmsHandle = allocated.dx;
    KernelSwapMode = SwapEms;
    return true;
}

bool CreateSwapFile(const char* path)
{
    uint16_t i = 0;
    for (; path[i] && i + 1u < sizeof KernelSwapPath; ++i)
        KernelSwapPath[i] = path[i];
    if (path[i])
        return false;
    KernelSwapPath[i] = 0;
    uint16_t handle = 0;
    if (FileCreate(KernelSwapPath, HiddenFileAttribute, handle))
        return false;
    FileClose(handle);
    KernelSwapMode = SwapFile;
    return true;
}

void GiveUpStore()
{
    if (KernelSwapMode == SwapEms)
        CallEms(0x4500, 0, KernelEmsHandle);
    else if (KernelSwapMode == SwapFile)
        FileDelete(KernelSwapPath);
    KernelSwapMode = 0;
}

} // namespace

void SetKernelHotKey(uint8_t scan, uint8_t shiftCare, uint8_t shiftState)
{
    KernelHotScan = scan;
    KernelHotCare = shiftCare;
    KernelHotState = shiftState;
}

void SetKernelMultiplex(uint16_t id, uint16_t function)
{
    KernelMuxId = id;
    KernelMuxFunction = function;
}

bool KernelResident()
{
    return KernelState & StateResident;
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
    // The awake program's DTA: its own, not the PSP's tail, where the
    // kernel keeps its stack.
    static uint8_t dta[128];
    KernelDta = Near(dta);
    FindDosFlags();
    bool intercept = BiosHasKeyboardIntercept();
    KernelPsp = OurSegment();
    for (AwakeVector& awake : AwakeVectors)
        awake.segment = KernelPsp;
    for (uint8_t i = 0; i < KernelHookCount; ++i) {
        KernelHook& hook = KernelHooks[i];
        if (hook.vector == KeyboardVector)
            hook.taken = !intercept;
        else if (hook.vector == SystemServicesVector)
            hook.taken = intercept;
        if (!hook.taken)
            continue;
        *hook.previous = GetVector(hook.vector);
        SetVector(hook.vector, Ours(hook));
    }
    FreeEnvironment();
    // With a store only the kernel stays; whole, the program with it.
    uint16_t paragraphs = KernelSwapMode ? Near(__kernel_paragraphs)
                                         : static_cast<uint16_t>((Near(__image_end) + 15) / 16);
    int16_t woken = KernelEnterResidence(paragraphs);
    if (!woken) {
        for (uint8_t i = 0; i < KernelHookCount; ++i)
            if (KernelHooks[i].taken)
                SetVector(KernelHooks[i].vector, *KernelHooks[i].previous);
        GiveUpStore();
    }
    return woken;
}

int16_t KernelSleep()
{
    return KernelSwitchToSleep();
}

bool KernelRemovable()
{
    if (KernelInterruptedPsp > KernelPsp)
        return false;
    for (uint8_t i = 0; i < KernelHookCount; ++i)
        if (KernelHooks[i].taken && GetVector(KernelHooks[i].vector) != Ours(KernelHooks[i]))
            return false;
    return true;
}

void KernelEnd(bool remove)
{
    if (remove)
        for (uint8_t i = 0; i < KernelHookCount; ++i)
            if (KernelHooks[i].taken)
                SetVector(KernelHooks[i].vector, *KernelHooks[i].previous);
    KernelLeave(remove);
}
