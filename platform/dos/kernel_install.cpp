// The program's side of the resident kernel (platform/dos/kernel.S): the
// installation, which runs once before the first sleep, and the checks and
// steps that run while the program is awake. None of it is needed while
// the program sleeps.
#include "platform/popup_kernel.h"

#include "platform/memory.h"

extern "C" {

struct KernelHook {
    uint32_t previous;     // far pointer: offset low, segment high
    uint16_t handler;      // offset in our segment
    uint8_t vector;
    uint8_t taken;
};

extern uint8_t KernelState;
extern uint8_t KernelWokenBy;
extern uint8_t KernelHotScan, KernelHotCare, KernelHotState;
extern uint16_t KernelMuxId, KernelMuxFunction;
extern uint32_t KernelInDos, KernelCriticalError;
extern uint16_t KernelPsp, KernelInterruptedPsp;
extern KernelHook KernelHooks[];
extern uint8_t KernelHookCount;

extern char __image_end[];

int16_t KernelEnterResidence(uint16_t paragraphs);
int16_t KernelSwitchToSleep();
[[noreturn]] void KernelLeave(bool remove);

}

namespace {

const uint8_t StateResident = 0x01;
const uint8_t KeyboardVector = 0x09;
const uint8_t SystemServicesVector = 0x15;
const uint16_t PspEnvironment = 0x2C;
const uint8_t KeyboardInterceptFeature = 0x10;   // feature byte 1, bit 4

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

// INT 21h AH=34h: where DOS keeps InDOS; the critical-error flag is the
// byte before it from DOS 3 on.
void FindDosFlags()
{
    uint16_t bx = 0, es = 0, ax = 0x3400;
    asm volatile("pushw %%es\n\tint $0x21\n\tmovw %%es, %1\n\tpopw %%es"
                 : "+b"(bx), "=r"(es), "+a"(ax)
                 :
                 : "cc", "memory");
    KernelInDos = (static_cast<uint32_t>(es) << 16) | bx;
    KernelCriticalError = (static_cast<uint32_t>(es) << 16) | static_cast<uint16_t>(bx - 1);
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
    return (static_cast<uint32_t>(OurSegment()) << 16) | hook.handler;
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

int16_t KernelGoResident()
{
    FindDosFlags();
    bool intercept = BiosHasKeyboardIntercept();
    KernelPsp = OurSegment();
    for (uint8_t i = 0; i < KernelHookCount; ++i) {
        KernelHook& hook = KernelHooks[i];
        if (hook.vector == KeyboardVector)
            hook.taken = !intercept;
        else if (hook.vector == SystemServicesVector)
            hook.taken = intercept;
        if (!hook.taken)
            continue;
        hook.previous = GetVector(hook.vector);
        SetVector(hook.vector, Ours(hook));
    }
    FreeEnvironment();
    uint16_t paragraphs = static_cast<uint16_t>((Near(__image_end) + 15) / 16);
    return KernelEnterResidence(paragraphs);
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
                SetVector(KernelHooks[i].vector, KernelHooks[i].previous);
    KernelLeave(remove);
}
