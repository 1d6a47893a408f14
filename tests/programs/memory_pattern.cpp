// PATTERN: a foreground program that owns all the memory DOS gave it and
// watches it. At its start it fills everything above its own image, up to
// the end of its allocation, with words that depend on their linear
// address, and copies its environment block; then it reads keys through the
// BIOS (INT 16h AH=0) and checks all of it at every key, ending after the
// check of Esc. It hooks no interrupt, so a resident program may borrow
// any part of its memory while it is interrupted.
//   PATTERN /A   keeps its data in blocks it takes from DOS (INT 21h AH=48h),
//                as C run-time far heaps, editors and databases do: its own
//                block shrunk to its image, a large block and above it a
//                small one (8 KB) filled instead, and 24 KB free above that
//                (too little for a pop-up, so that what follows the small
//                block is free memory, not the shell's); below them it
//                leaves a free hole of 40 KB with INT 61h pointing into it,
//                a vector a program that ended left behind (restored at the
//                end).
//   PATTERN /A /V nn pppp   ... and vector nn (hex) points at a handler in
//                the large block's paragraph pppp (hex), which passes every
//                call on to the vector's previous handler (that paragraph is
//                not checked; the vector is given back at the end).
//   PATTERN /A /D   ... the small block is 40 KB and marked as DOS's own
//                (its header's owner 8, as DOS's buffers in upper memory),
//                until the end: nobody's memory to borrow.
//   PATTERN /A /X[pppp] program [arguments]   ... no hole; the large
//                block leaves 80 KB free (pppp hex: that many paragraphs),
//                and once the fill is checked the program runs as its child
//                (INT 21h AH=4Bh), as from an editor's shell-out; after the
//                child the check counts once and PATTERN goes on.
//   PATTERN /A /Tpppp ...   the small block is pppp paragraphs (hex), the
//                other options as above; with /X it lies between the large
//                block and the child's room (without /T there is none).
//   PATTERN /J   the bytes of INT 30h and 31h in the vector table (DOS's
//                far jump for CP/M-style calls, and three bytes after it)
//                read as far pointers into the EMS page frame's first 32 KB,
//                as the older FreeDOS's do where its EMM386 puts the frame at
//                E000; no one calls them (given back at the end).
// Row 1 tells what it filled, row 25 the result of the last check:
//     PATTERN FILL=ssss-eeee ENV=ssss+nnnn PSP=ssss [TOP=ssss-eeee HOLE=ssss]
//     CHECKS 003 OK
//     CHECKS 004 BAD at ssss:oooo WANT xxxx GOT yyyy WORDS nnnnn
//     CHECKS 004 BAD ENV at oooo
//     CHECKS 001 EXEC FAILED nnnnn
// The cursor stays at row 11, column 31.
#include "platform/bios.h"
#include "platform/console.h"
#include "platform/keyboard.h"
#include "platform/memory.h"
#include "platform/process.h"
#include "tests/programs/dos_text.h"

extern "C" char __image_end[];

namespace {

const uint16_t EscapeKey = 0x011B;
const uint16_t PspMemoryTop = 0x02;
const uint16_t EnvironmentCopyBytes = 2048;

const uint16_t HoleParagraphs = 0x0A00;       // 40 KB
const uint16_t TopParagraphs = 0x0200;        // 8 KB
const uint16_t DosTopParagraphs = 0x0A00;     // 40 KB under /D
const uint16_t GapParagraphs = 0x0600;        // 24 KB left free above it
const uint16_t DosOwner = 8;
uint16_t ChildParagraphs = 0x1400;            // left for a child: 80 KB unless told
uint16_t TopSize;                             // the small block's paragraphs under /T
const uint8_t LeftVector = 0x61;

// The filled ranges, in paragraphs, end exclusive: the own block above the
// image, or the large block and the small one.
struct Range {
    uint16_t start, end;
};
Range Ranges[2];
uint16_t RangeCount;
uint16_t Hole;                 // the free hole's segment (0: none)
uint16_t HandlerParagraph;     // not filled: a handler's (0: none)
bool TopIsDos;
uint8_t HandlerVector;
uint32_t SavedVectors[2];      // INT 61h's, then the handler's vector's
uint16_t SavedJump[4];         // 0:00C0-00C7 under /J
bool JumpBent;
uint16_t Environment, EnvironmentBytes;
uint8_t EnvironmentCopy[EnvironmentCopyBytes];

// A word that differs from its neighbours at every scale, so that bytes
// put back at a wrong place or from a wrong copy cannot match.
uint16_t PatternWord(uint16_t paragraph, uint16_t offset)
{
    uint32_t linear = static_cast<uint32_t>(paragraph) * 16 + offset;
    uint32_t word = linear >> 1;
    return static_cast<uint16_t>(word * 40503u + (word >> 13) * 7u + 0x5A5A);
}

void Fill()
{
    for (uint16_t r = 0; r < RangeCount; ++r)
        for (uint16_t paragraph = Ranges[r].start; paragraph != Ranges[r].end; ++paragraph)
            if (paragraph != HandlerParagraph)
                for (uint16_t offset = 0; offset < 16; offset += 2)
                    PokeWord(paragraph, offset, PatternWord(paragraph, offset));
}

uint16_t ParseHex(const char*& text)
{
    while (*text == ' ')
        ++text;
    uint16_t value = 0;
    for (;; ++text) {
        char c = *text;
        if (c >= 'a' && c <= 'f')
            c = static_cast<char>(c - 'a' + 'A');
        if (c >= '0' && c <= '9')
            value = static_cast<uint16_t>(value * 16 + (c - '0'));
        else if (c >= 'A' && c <= 'F')
            value = static_cast<uint16_t>(value * 16 + (c - 'A' + 10));
        else
            return value;
    }
}

// INT 21h AH=48h for `paragraphs`; 0 when DOS has no such block.
uint16_t Allocate(uint16_t paragraphs)
{
    CallDos(0x4800, paragraphs);
    return (RegisterBlock.Flags & 1) ? 0 : RegisterBlock.AX;
}

uint16_t LargestFree()
{
    CallDos(0x4800, 0xFFFF);
    return RegisterBlock.BX;
}

void FreeBlock(uint16_t segment)
{
    RegisterBlock.AX = 0x4900;
    RegisterBlock.ES = segment;
    IssueInterrupt(0x21);
}

uint32_t GetVector(uint8_t number)
{
    return static_cast<uint32_t>(PeekWord(0, number * 4 + 2)) << 16 | PeekWord(0, number * 4);
}

void SetVector(uint8_t number, uint32_t vector)
{
    RegisterBlock.AX = static_cast<uint16_t>(0x2500 | number);
    RegisterBlock.DX = static_cast<uint16_t>(vector);
    RegisterBlock.DS = static_cast<uint16_t>(vector >> 16);
    IssueInterrupt(0x21);
}

// The data in blocks from DOS: the hole first (freed at once, so that it
// lies below the data), then the large block and the small one above it.
void TakeBlocks(bool leaveForChild, bool topIsDos)
{
    ChangeMemoryAllocation(-700000);
    // No hole under a child: its environment would take the hole's first
    // paragraphs, and the rest would be free memory enough for a pop-up.
    if (!leaveForChild)
        Hole = Allocate(HoleParagraphs);
    uint16_t largest = LargestFree();
    uint16_t topSize = TopSize ? TopSize : leaveForChild ? 0 : topIsDos ? DosTopParagraphs : TopParagraphs;
    uint16_t above = leaveForChild ? ChildParagraphs : static_cast<uint16_t>(GapParagraphs + 1);
    uint16_t leave = topSize ? static_cast<uint16_t>(topSize + 1 + above) : above;
    uint16_t large = Allocate(static_cast<uint16_t>(largest - leave));
    Ranges[0] = Range{large, static_cast<uint16_t>(large + largest - leave)};
    RangeCount = 1;
    if (topSize) {
        uint16_t top = Allocate(topSize);
        Ranges[1] = Range{top, static_cast<uint16_t>(top + topSize)};
        RangeCount = 2;
        if (topIsDos)
            PokeWord(static_cast<uint16_t>(top - 1), 1, DosOwner);
        TopIsDos = topIsDos;
    }
    if (Hole) {
        FreeBlock(Hole);
        SavedVectors[0] = GetVector(LeftVector);
        SetVector(LeftVector, static_cast<uint32_t>(Hole) << 16);
    }
}

// A handler in the large block for vector `number` that passes each call
// on: a far jump to the previous handler.
void PlaceHandler(uint8_t number, uint16_t paragraph)
{
    HandlerVector = number;
    HandlerParagraph = static_cast<uint16_t>(Ranges[0].start + paragraph);
    SavedVectors[1] = GetVector(number);
    PokeByte(HandlerParagraph, 0, 0xEA);
    PokeWord(HandlerParagraph, 1, static_cast<uint16_t>(SavedVectors[1]));
    PokeWord(HandlerParagraph, 3, static_cast<uint16_t>(SavedVectors[1] >> 16));
    SetVector(number, static_cast<uint32_t>(HandlerParagraph) << 16);
}

// INT 30h read as a pointer 1 KB into the frame, INT 31h 16 KB in, through
// their segment words (bytes C2h-C3h: the far jump's offset high byte and
// its segment's low byte; C6h-C7h). The jump itself is broken meanwhile;
// nothing here calls it.
void BendFarJump()
{
    RegisterBlock.AX = 0x4100;   // the page frame's segment in BX
    IssueInterrupt(0x67);
    if (RegisterBlock.AX >> 8)
        return;
    uint16_t frame = RegisterBlock.BX;
    for (uint16_t i = 0; i < 4; ++i)
        SavedJump[i] = PeekWord(0, static_cast<uint16_t>(0xC0 + 2 * i));
    // Each segment word so that, with the offset word before it as it is,
    // the pointer lands there.
    asm volatile("cli");
    PokeWord(0, 0xC2, static_cast<uint16_t>(frame + 0x40 - (SavedJump[0] >> 4)));
    PokeWord(0, 0xC6, static_cast<uint16_t>(frame + 0x400 - (SavedJump[2] >> 4)));
    asm volatile("sti");
    JumpBent = true;
}

void GiveBackVectors()
{
    if (TopIsDos)   // ours again, for DOS to free at the end
        PokeWord(static_cast<uint16_t>(Ranges[1].start - 1), 1, OwnSegment());
    if (JumpBent)
        for (uint16_t i = 0; i < 4; ++i)
            PokeWord(0, static_cast<uint16_t>(0xC0 + 2 * i), SavedJump[i]);
    if (HandlerParagraph)
        SetVector(HandlerVector, SavedVectors[1]);
    if (Hole)
        SetVector(LeftVector, SavedVectors[0]);
}

// INT 21h AX=4B00h: `line` is the program's path, a blank, its arguments.
// The error code, 0 when it ran.
uint16_t RunChild(const char* line)
{
    static char path[80];
    static uint8_t tail[128];
    static uint16_t parameters[7];
    uint16_t i = 0;
    while (*line == ' ')
        ++line;
    for (; *line && *line != ' ' && i + 1u < sizeof path; ++line)
        path[i++] = *line;
    path[i] = 0;
    uint16_t n = 0;
    for (; *line && n + 2u < sizeof tail; ++line)
        tail[1 + n++] = static_cast<uint8_t>(*line);
    tail[0] = static_cast<uint8_t>(n);
    tail[1 + n] = '\r';
    uint16_t self = OwnSegment();
    parameters[0] = 0;   // the environment: ours
    parameters[1] = NearAddress(tail);
    parameters[2] = self;
    parameters[3] = 0x5C;   // our FCBs
    parameters[4] = self;
    parameters[5] = 0x6C;
    parameters[6] = self;
    CallDos(0x4B00, NearAddress(parameters), 0, NearAddress(path));
    return (RegisterBlock.Flags & 1) ? RegisterBlock.AX : 0;
}

void Put(char* line, uint16_t& at, const char* text)
{
    while (*text)
        line[at++] = *text++;
}

void PutHex(char* line, uint16_t& at, uint16_t value)
{
    FormatHex(line + at, value, 4);
    at = static_cast<uint16_t>(at + 4);
}

void PutDecimal(char* line, uint16_t& at, uint32_t value, uint16_t digits)
{
    for (uint16_t i = digits; i-- > 0; value /= 10)
        line[at + i] = static_cast<char>('0' + value % 10);
    at = static_cast<uint16_t>(at + digits);
}

void ShowRow(int16_t row, const char* line, uint8_t attribute)
{
    uint8_t cells[160];
    for (int16_t i = 0; i < 80; ++i) {
        cells[2 * i] = static_cast<uint8_t>(line[i]);
        cells[2 * i + 1] = attribute;
    }
    CopyToMemory(ColourTextSegment, static_cast<uint16_t>((row - 1) * 160), cells, sizeof cells);
}

void Blank(char* line)
{
    for (int16_t i = 0; i < 80; ++i)
        line[i] = ' ';
}

void PaintScreen()
{
    char line[80];
    Blank(line);
    uint16_t at = 0;
    Put(line, at, "PATTERN FILL=");
    PutHex(line, at, Ranges[0].start);
    Put(line, at, "-");
    PutHex(line, at, Ranges[0].end);
    Put(line, at, " ENV=");
    PutHex(line, at, Environment);
    Put(line, at, "+");
    PutHex(line, at, EnvironmentBytes);
    Put(line, at, " PSP=");
    PutHex(line, at, OwnSegment());
    if (RangeCount > 1) {
        Put(line, at, " TOP=");
        PutHex(line, at, Ranges[1].start);
        Put(line, at, "-");
        PutHex(line, at, Ranges[1].end);
    }
    if (Hole) {
        Put(line, at, " HOLE=");
        PutHex(line, at, Hole);
    }
    ShowRow(1, line, 0x1F);
    for (int16_t row = 2; row <= 24; ++row) {
        Blank(line);
        at = 0;
        Put(line, at, "Row ");
        PutDecimal(line, at, static_cast<uint32_t>(row), 2);
        Put(line, at, " of the pattern program's screen");
        for (at = 40; at < 80; ++at)
            line[at] = static_cast<char>('A' + (row * 3 + at) % 26);
        ShowRow(row, line, static_cast<uint8_t>(0x07 + (row % 7) * 0x10));
    }
    SetHardwareCursor(10, 30);
}

void ShowCheck(uint16_t checks, const char* result)
{
    char line[80];
    Blank(line);
    uint16_t at = 0;
    Put(line, at, "CHECKS ");
    PutDecimal(line, at, checks, 3);
    Put(line, at, " ");
    Put(line, at, result);
    ShowRow(25, line, 0x70);
}

// Every filled word and the environment; the first difference is named.
void Check(uint16_t checks)
{
    char result[64];
    for (uint16_t i = 0; i < sizeof result; ++i)
        result[i] = 0;
    uint16_t at = 0;
    uint32_t bad = 0;
    for (uint16_t r = 0; r < RangeCount; ++r)
        for (uint16_t paragraph = Ranges[r].start; paragraph != Ranges[r].end; ++paragraph)
            for (uint16_t offset = 0; paragraph != HandlerParagraph && offset < 16; offset += 2) {
                uint16_t want = PatternWord(paragraph, offset);
                uint16_t got = PeekWord(paragraph, offset);
                if (got == want)
                    continue;
                if (!bad++) {
                    Put(result, at, "BAD at ");
                    PutHex(result, at, paragraph);
                    Put(result, at, ":");
                    PutHex(result, at, offset);
                    Put(result, at, " WANT ");
                    PutHex(result, at, want);
                    Put(result, at, " GOT ");
                    PutHex(result, at, got);
                }
            }
    if (bad) {
        Put(result, at, " WORDS ");
        PutDecimal(result, at, bad, 5);
    } else {
        for (uint16_t i = 0; i < EnvironmentBytes; ++i)
            if (PeekByte(Environment, i) != EnvironmentCopy[i]) {
                Put(result, at, "BAD ENV at ");
                PutHex(result, at, i);
                break;
            }
    }
    ShowCheck(checks, at ? result : "OK");
}

} // namespace

extern "C" void ProgramMain()
{
    char options[100];
    CommandLine(options, sizeof options);
    const char* child = 0;
    uint16_t psp = OwnSegment();
    Environment = PeekWord(psp, PspEnvironment);
    if (Environment) {
        uint32_t size = static_cast<uint32_t>(PeekWord(static_cast<uint16_t>(Environment - 1), 3)) * 16;
        EnvironmentBytes = static_cast<uint16_t>(size < EnvironmentCopyBytes ? size : EnvironmentCopyBytes);
        CopyFromMemory(EnvironmentCopy, Environment, 0, EnvironmentBytes);
    }
    if (options[0] == '/' && (options[1] == 'A' || options[1] == 'a')) {
        const char* rest = options + 2;
        while (*rest == ' ')
            ++rest;
        if (rest[0] == '/' && (rest[1] == 'T' || rest[1] == 't')) {
            rest += 2;
            TopSize = ParseHex(rest);
            while (*rest == ' ')
                ++rest;
        }
        bool shellOut = rest[0] == '/' && (rest[1] == 'X' || rest[1] == 'x');
        bool topIsDos = rest[0] == '/' && (rest[1] == 'D' || rest[1] == 'd');
        if (shellOut) {
            child = rest + 2;
            if (*child != ' ' && *child)
                ChildParagraphs = ParseHex(child);
        }
        TakeBlocks(shellOut, topIsDos);
        if (!shellOut && rest[0] == '/' && (rest[1] == 'V' || rest[1] == 'v')) {
            rest += 2;
            uint8_t number = static_cast<uint8_t>(ParseHex(rest));
            PlaceHandler(number, ParseHex(rest));
        }
    } else {
        if (options[0] == '/' && (options[1] == 'J' || options[1] == 'j'))
            BendFarJump();
        Ranges[0] = Range{static_cast<uint16_t>(psp + (NearAddress(__image_end) + 15) / 16), PeekWord(psp, PspMemoryTop)};
        RangeCount = 1;
    }
    Fill();
    PaintScreen();
    uint16_t checks = 0;
    ShowCheck(checks, "READY");
    if (child) {
        uint16_t error = RunChild(child);
        PaintScreen();
        if (error) {
            char result[40] = "EXEC FAILED ";
            uint16_t at = 12;
            PutDecimal(result, at, error, 5);
            ShowCheck(++checks, result);
        } else {
            Check(++checks);
        }
    }
    for (;;) {
        uint16_t key = TakeKey();
        Check(++checks);
        if (key == EscapeKey)
            break;
    }
    GiveBackVectors();
}
