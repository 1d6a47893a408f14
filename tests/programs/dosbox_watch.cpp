// DBWATCH.COM: stays resident, loaded before ROWKEEP, and watches the text
// page from the timer interrupt for the notice box a second start of
// ROWKEEP shows. It must lie below ROWKEEP: a vector pointing into the
// memory above ROWKEEP's kernel keeps the sleeping program from being
// swapped back in. DBFORE.COM finds the record through vector 61h:
//   0     "DBWT"
//   4     timer ticks on which the box stood on the screen (word)
//   6     1 once a screen with the box has been copied
//   8     that screen, the 4000 bytes of B800:0000
// DBFORE clears the ticks and the copy before it starts ROWKEEP.
#include <stdint.h>

struct WatchRecord {
    char signature[4];
    uint16_t boxTicks;
    uint8_t caught;
    uint8_t unused;
    uint8_t screen[4000];
};

extern "C" {
void WatchTimer();
uint16_t WatchOldVector[2];   // offset, segment: the far jump's pointer
WatchRecord WatchData;
extern char __image_end[];
}

// Counts the ticks on which rows 12-14 hold the corners and the left edge of
// the box at column 20, and copies the first such screen. The last corner
// is the last character drawn and the first of the three that the restore
// puts back, so the copy never holds half a box.
asm(R"(
        .code16
        .section .text.WatchTimer, "ax", @progbits
        .globl WatchTimer
WatchTimer:
        pushw   %ax
        pushw   %cx
        pushw   %si
        pushw   %di
        pushw   %ds
        pushw   %es
        pushfw
        movw    $0xB800, %ax
        movw    %ax, %ds
        cmpb    $0xDA, 11*160+19*2
        jne     1f
        cmpb    $0xB3, 12*160+19*2
        jne     1f
        cmpb    $0xD9, 13*160+57*2
        jne     1f
        incw    %cs:WatchData+4
        cmpb    $0, %cs:WatchData+6
        jne     1f
        movb    $1, %cs:WatchData+6
        movw    %cs, %ax
        movw    %ax, %es
        xorw    %si, %si
        movw    $WatchData+8, %di
        movw    $2000, %cx
        cld
        rep movsw
1:      popfw
        popw    %es
        popw    %ds
        popw    %di
        popw    %si
        popw    %cx
        popw    %ax
        ljmp    *%cs:WatchOldVector
        .code16gcc
        .text
)");

namespace {

uint16_t Near(const void* pointer)
{
    return static_cast<uint16_t>(reinterpret_cast<uint32_t>(pointer));
}

void SetVector(uint8_t number, const void* target)
{
    uint16_t ax = static_cast<uint16_t>(0x2500 | number);
    asm volatile("int $0x21" : : "a"(ax), "d"(Near(target)) : "cc", "memory");
}

} // namespace

extern "C" void ProgramMain()
{
    uint16_t ax = 0x3508, offset;
    asm volatile("pushw %%es\n\tint $0x21\n\tmovw %%es, %%ax\n\tpopw %%es"
                 : "+a"(ax), "=b"(offset)
                 :
                 : "cc", "memory");
    WatchData.signature[0] = 'D';
    WatchData.signature[1] = 'B';
    WatchData.signature[2] = 'W';
    WatchData.signature[3] = 'T';
    WatchOldVector[0] = offset;
    WatchOldVector[1] = ax;
    SetVector(0x61, &WatchData);
    SetVector(0x08, reinterpret_cast<const void*>(WatchTimer));
    // Resident with the whole image (INT 21h AH=31h).
    uint16_t paragraphs = static_cast<uint16_t>((Near(__image_end) + 15) / 16);
    asm volatile("int $0x21" : : "a"(static_cast<uint16_t>(0x3100)), "d"(paragraphs) : "memory");
}
