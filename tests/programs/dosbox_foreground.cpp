// DBFORE.COM <letter>: a foreground program for the resident tests on
// DOSBox, whose memory nothing outside the emulator can read. It reports
// through files C:\DB<letter><n>.BIN, n = 0, 1, 2 ...: 0 is the screen as
// the program found it, 1 the screen after it painted its own, then one per
// command key. Keys, read from the BIOS one by one and all recorded:
//   d      write the next report
//   r      start C:\ROWKEEP.COM as a child, then write the next report
//   q      end
// A report (ReportBytes, little-endian words):
//   0     the 4000 bytes of the text page at B800:0000
//   4000  cursor column, row (from 0, page 0, BIOS data area)
//   4002  largest free block of conventional memory, paragraphs
//   4004  keys received so far; 4006 the first MaxKeys of them (BIOS codes)
//   4070  the timer ticks on which DBWATCH.COM saw the notice box since the
//         last report, FFFFh when DBWATCH is not resident
//   4072  DOS error of starting the last child, 0 when it ran
//   4074  the text page as DBWATCH first saw it with the box (zeros if not)
// It hooks no interrupt of its own (ROWKEEP swaps out the memory above its
// kernel only when no vector points into it).
#include "platform/bios.h"
#include "platform/console.h"
#include "platform/file_calls.h"
#include "platform/keyboard.h"
#include "platform/memory.h"
#include "platform/process.h"

extern "C" uint16_t RunChild(const char* path, void* parameterBlock);

asm(R"(
        .code16
        /* RunChild(path in AX, parameter block in DX): INT 21h AX=4B00h.
           Only CS:IP is sure to survive the call, so the stack pointer is
           kept in the code segment. Returns DOS's error, 0 when it ran. */
        .section .text.RunChild, "ax", @progbits
        .globl RunChild
RunChild:
        pushl   %ebx
        pushl   %esi
        pushl   %edi
        pushl   %ebp
        pushw   %ds
        pushw   %es
        movw    %sp, %cs:ChildSavedSp
        movw    %dx, %bx
        movw    %ax, %dx
        movw    $0x4B00, %ax
        int     $0x21
        movw    %cs, %bx
        cli
        movw    %bx, %ss
        movw    %cs:ChildSavedSp, %sp
        sti
        popw    %es
        popw    %ds
        jc      1f
        xorw    %ax, %ax
1:      movzwl  %ax, %eax
        cld
        movzwl  %sp, %esp
        popl    %ebp
        popl    %edi
        popl    %esi
        popl    %ebx
        retl
ChildSavedSp:
        .word   0
        .code16gcc
        .text
)");

namespace {

const uint16_t MaxKeys = 32;
const uint16_t ReportBytes = 4074 + 4000;

uint8_t Report[ReportBytes];
char Letter = 'X';
uint8_t ReportNumber = 0;
uint16_t KeyCount = 0;
uint16_t Keys[MaxKeys];
uint16_t ChildError = 0;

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

void PutWord(uint16_t at, uint16_t value)
{
    Report[at] = static_cast<uint8_t>(value);
    Report[at + 1] = static_cast<uint8_t>(value >> 8);
}

// INT 21h AH=48h for more than there is: DOS answers with the largest block.
uint16_t LargestFreeBlock()
{
    uint16_t ax = 0x4800, bx = 0xFFFF;
    asm volatile("int $0x21" : "+a"(ax), "+b"(bx) : : "cc", "memory");
    return bx;
}

// DBWATCH's record, through vector 61h (see tests/programs/dosbox_watch.cpp).
bool FindWatcher(uint16_t& segment, uint16_t& offset)
{
    offset = PeekWord(0, 0x61 * 4);
    segment = PeekWord(0, 0x61 * 4 + 2);
    return segment && PeekByte(segment, offset) == 'D' && PeekByte(segment, offset + 1) == 'B'
           && PeekByte(segment, offset + 2) == 'W' && PeekByte(segment, offset + 3) == 'T';
}

void WriteReport()
{
    CopyFromMemory(Report, ColourTextSegment, 0, 4000);
    PutWord(4000, PeekWord(BiosDataSegment, BiosCursor));
    PutWord(4002, LargestFreeBlock());
    PutWord(4004, KeyCount);
    for (uint16_t i = 0; i < MaxKeys; ++i)
        PutWord(static_cast<uint16_t>(4006 + 2 * i), Keys[i]);
    PutWord(4072, ChildError);
    // What DBWATCH saw since the last report; it starts afresh.
    uint16_t segment, offset;
    for (uint16_t i = 0; i < 4000; ++i)
        Report[4074 + i] = 0;
    if (FindWatcher(segment, offset)) {
        PutWord(4070, PeekWord(segment, static_cast<uint16_t>(offset + 4)));
        if (PeekByte(segment, static_cast<uint16_t>(offset + 6)))
            CopyFromMemory(Report + 4074, segment, static_cast<uint16_t>(offset + 8), 4000);
        PokeWord(segment, static_cast<uint16_t>(offset + 4), 0);
        PokeByte(segment, static_cast<uint16_t>(offset + 6), 0);
    } else {
        PutWord(4070, 0xFFFF);
    }

    char name[] = "C:\\DB??.BIN";
    name[5] = Letter;
    name[6] = static_cast<char>(ReportNumber < 10 ? '0' + ReportNumber : 'A' + ReportNumber - 10);
    ++ReportNumber;
    uint16_t handle, done;
    if (FileCreate(name, 0, handle) != 0)
        return;
    FileWrite(handle, Report, ReportBytes, done);
    FileClose(handle);
}

// 25 rows of known text in a colour each; row 5 holds control codes and
// bytes above 127, which the saved-lines file must keep raw.
void PaintScreen()
{
    static const char digits[] = "0123456789";
    uint8_t row[160];
    for (uint16_t r = 0; r < 25; ++r) {
        uint8_t attribute = static_cast<uint8_t>(((r * 5 + 1) & 0x0F) | (((r + 3) & 0x07) << 4));
        if ((attribute & 0x0F) == ((attribute >> 4) & 0x07))
            attribute ^= 0x08;
        for (uint16_t c = 0; c < 80; ++c) {
            uint8_t ch = static_cast<uint8_t>('a' + (r * 3 + c) % 26);
            if (c < 11) {
                const char label[] = "DBFORE row ";
                ch = static_cast<uint8_t>(label[c]);
            } else if (c == 11) {
                ch = static_cast<uint8_t>(digits[(r + 1) / 10]);
            } else if (c == 12) {
                ch = static_cast<uint8_t>(digits[(r + 1) % 10]);
            } else if (c == 13 || c == 79) {
                ch = ' ';
            } else if (r == 4 && c < 40) {
                const uint8_t codes[] = {0, 7, 8, 9, 10, 13, 26, 27, 255, 0xB3, 0xDB};
                ch = codes[c % sizeof codes];
            }
            row[2 * c] = ch;
            row[2 * c + 1] = attribute;
        }
        CopyToMemory(ColourTextSegment, static_cast<uint16_t>(r * 160), row, 160);
    }
    SetHardwareCursor(16, 32);
}

void StartRowkeep()
{
    static const char tail[] = {0, 13};
    uint16_t us = OurSegment();
    uint16_t block[7] = {0, Near(tail), us, 0x5C, us, 0x6C, us};
    ChildError = RunChild("C:\\ROWKEEP.COM", block);
}

} // namespace

extern "C" void ProgramMain()
{
    for (uint16_t i = 0x81; i < 0x80 + 1 + PeekByte(OurSegment(), 0x80); ++i) {
        uint8_t ch = PeekByte(OurSegment(), i);
        if (ch != ' ') {
            Letter = static_cast<char>(ch >= 'a' && ch <= 'z' ? ch - 32 : ch);
            break;
        }
    }
    ChangeMemoryAllocation(-700000);   // room for the child, and a fair free-memory figure
    WriteReport();
    PaintScreen();
    WriteReport();
    for (;;) {
        uint16_t key = TakeKey();
        if (KeyCount < MaxKeys)
            Keys[KeyCount] = key;
        ++KeyCount;
        switch (key & 0xFF) {
        case 'd':
            WriteReport();
            break;
        case 'r':
            StartRowkeep();
            WriteReport();
            break;
        case 'q':
            return;
        }
    }
}
