// EMSHOLD: expanded memory seen from a foreground program.
//
// EMSHOLD          takes six pages of its own, fills each with words that
//                  name the page and the offset, maps logical pages 4, 1, 5
//                  and 2 into physical pages 0-3 and leaves them there. At
//                  every key (read through the BIOS) it reads the four pages
//                  through the page frame, without mapping anything, and
//                  shows on row 25
//                      EMS CHECKS 002 OK
//                      EMS CHECKS 002 BAD page p at oooo WANT xxxx GOT yyyy
//                  Esc maps each of the six pages in turn and checks it
//                  whole, gives the pages back and ends:
//                      EMS FINAL OK      or      EMS FINAL BAD ...
//                  Row 1 shows "EMSHOLD HANDLE=hhhh FRAME=ssss", the
//                  cursor stays at row 9, column 21. No interrupt is hooked.
// EMSHOLD /F label prints "label EMSFREE=<free pages> TOTAL=<pages>" (or
//                  "label EMSFREE=NONE" without a manager) on standard
//                  output.
// EMSHOLD /A       takes every free page and ends without giving them back:
//                  prints "EMSHOLD KEPT=<pages>".
#include "platform/bios.h"
#include "platform/console.h"
#include "platform/keyboard.h"
#include "platform/memory.h"
#include "tests/programs/dos_text.h"

namespace {

const uint16_t EscapeKey = 0x011B;
const uint16_t OwnPages = 6;
const uint16_t Mapped[4] = {4, 1, 5, 2};   // logical page in each physical page
const uint16_t PageBytes = 16384;

uint16_t Handle, Frame;

struct EmsReply {
    uint8_t status;
    uint16_t bx, dx;
};

EmsReply CallEms(uint16_t ax, uint16_t bx = 0, uint16_t dx = 0)
{
    RegisterBlock.AX = ax;
    RegisterBlock.BX = bx;
    RegisterBlock.DX = dx;
    RegisterBlock.DS = OwnSegment();
    RegisterBlock.ES = OwnSegment();
    IssueInterrupt(0x67);
    return EmsReply{static_cast<uint8_t>(RegisterBlock.AX >> 8), RegisterBlock.BX, RegisterBlock.DX};
}

bool ManagerPresent()
{
    static const char name[] = "EMMXXXX0";
    uint16_t segment = PeekWord(0, 0x67 * 4 + 2);
    for (uint16_t i = 0; i < 8; ++i)
        if (PeekByte(segment, static_cast<uint16_t>(10 + i)) != static_cast<uint8_t>(name[i]))
            return false;
    return CallEms(0x4000).status == 0;
}

uint16_t PageWord(uint16_t page, uint16_t offset)
{
    return static_cast<uint16_t>(page * 0x1357u + offset * 40503u + (offset >> 7) + 0x00E5);
}

bool MapPage(uint16_t logical, uint16_t physical)
{
    return CallEms(static_cast<uint16_t>(0x4400 | physical), logical, Handle).status == 0;
}

void Put(char* line, uint16_t& at, const char* text)
{
    while (*text)
        line[at++] = *text++;
}

void PutHex(char* line, uint16_t& at, uint16_t value, uint16_t digits = 4)
{
    FormatHex(line + at, value, digits);
    at = static_cast<uint16_t>(at + digits);
}

void PutDecimal(char* line, uint16_t& at, uint16_t value, uint16_t digits)
{
    for (uint16_t i = digits; i-- > 0; value /= 10)
        line[at + i] = static_cast<char>('0' + value % 10);
    at = static_cast<uint16_t>(at + digits);
}

void ShowRow(int16_t row, const char* text, uint8_t attribute)
{
    uint8_t cells[160];
    bool ended = false;
    for (int16_t i = 0; i < 80; ++i) {
        ended = ended || !text[i];
        cells[2 * i] = static_cast<uint8_t>(ended ? ' ' : text[i]);
        cells[2 * i + 1] = attribute;
    }
    CopyToMemory(ColourTextSegment, static_cast<uint16_t>((row - 1) * 160), cells, sizeof cells);
}

// Physical page `physical` of the frame should hold logical page `page`;
// false with the first difference described after `at`.
bool CheckPage(uint16_t physical, uint16_t page, char* line, uint16_t& at)
{
    uint16_t segment = static_cast<uint16_t>(Frame + physical * (PageBytes / 16));
    for (uint16_t offset = 0; offset < PageBytes; offset += 2) {
        uint16_t want = PageWord(page, offset), got = PeekWord(segment, offset);
        if (got != want) {
            Put(line, at, "BAD page ");
            PutHex(line, at, physical, 1);
            Put(line, at, " at ");
            PutHex(line, at, offset);
            Put(line, at, " WANT ");
            PutHex(line, at, want);
            Put(line, at, " GOT ");
            PutHex(line, at, got);
            return false;
        }
    }
    return true;
}

void ShowLine(const char* head, uint16_t checks, bool numbered, char* rest)
{
    char line[81] = {};
    uint16_t at = 0;
    Put(line, at, head);
    if (numbered) {
        PutDecimal(line, at, checks, 3);
        Put(line, at, " ");
    }
    Put(line, at, rest[0] ? rest : "OK");
    ShowRow(25, line, 0x70);
}

void CheckFrame(uint16_t checks)
{
    char rest[64] = {};
    uint16_t at = 0;
    for (uint16_t physical = 0; physical < 4; ++physical)
        if (!CheckPage(physical, Mapped[physical], rest, at))
            break;
    ShowLine("EMS CHECKS ", checks, true, rest);
}

void FinalCheck()
{
    char rest[64] = {};
    uint16_t at = 0;
    for (uint16_t page = 0; page < OwnPages && !at; ++page) {
        if (!MapPage(page, 0))
            Put(rest, at, "BAD map");
        else
            CheckPage(0, page, rest, at);
    }
    if (CallEms(0x4500, 0, Handle).status && !at)
        Put(rest, at, "BAD release");
    ShowLine("EMS FINAL ", 0, false, rest);
}

void Fail(const char* what)
{
    ShowRow(25, what, 0x4F);
}

void PrintFree(const char* label)
{
    if (label[0]) {
        WriteOut(label);
        WriteOut(" ");
    }
    if (!ManagerPresent()) {
        WriteOut("EMSFREE=NONE\r\n");
        return;
    }
    EmsReply pages = CallEms(0x4200);
    WriteOut("EMSFREE=");
    WriteDecimal(pages.bx);
    WriteOut(" TOTAL=");
    WriteDecimal(pages.dx);
    WriteOut("\r\n");
}

void KeepAll()
{
    uint16_t kept = 0;
    if (ManagerPresent()) {
        EmsReply pages = CallEms(0x4200);
        if (pages.bx && CallEms(0x4300, pages.bx).status == 0)
            kept = pages.bx;
    }
    WriteOut("EMSHOLD KEPT=");
    WriteDecimal(kept);
    WriteOut("\r\n");
}

void Hold()
{
    if (!ManagerPresent())
        return Fail("EMS FAILED no manager");
    EmsReply frame = CallEms(0x4100);
    EmsReply allocated = CallEms(0x4300, OwnPages);
    if (frame.status || allocated.status)
        return Fail("EMS FAILED allocation");
    Frame = frame.bx;
    Handle = allocated.dx;
    for (uint16_t page = 0; page < OwnPages; ++page) {
        if (!MapPage(page, 0))
            return Fail("EMS FAILED map");
        for (uint16_t offset = 0; offset < PageBytes; offset += 2)
            PokeWord(Frame, offset, PageWord(page, offset));
    }
    for (uint16_t physical = 0; physical < 4; ++physical)
        if (!MapPage(Mapped[physical], physical))
            return Fail("EMS FAILED map");

    char line[81] = {};
    uint16_t at = 0;
    Put(line, at, "EMSHOLD HANDLE=");
    PutHex(line, at, Handle);
    Put(line, at, " FRAME=");
    PutHex(line, at, Frame);
    ShowRow(1, line, 0x1F);
    for (int16_t row = 2; row <= 24; ++row) {
        char text[81] = {};
        at = 0;
        Put(text, at, "EMS holder row ");
        PutDecimal(text, at, static_cast<uint16_t>(row), 2);
        ShowRow(row, text, static_cast<uint8_t>(0x02 + (row % 5) * 0x10));
    }
    SetHardwareCursor(8, 20);
    char ready[] = "READY";
    ShowLine("EMS CHECKS ", 0, true, ready);

    uint16_t checks = 0;
    for (;;) {
        uint16_t key = TakeKey();
        CheckFrame(++checks);
        if (key == EscapeKey)
            return FinalCheck();
    }
}

} // namespace

extern "C" void ProgramMain()
{
    char options[40];
    CommandLine(options, sizeof options);
    bool option = options[0] == '/' || options[0] == '-';
    char letter = option ? static_cast<char>(options[1] & ~0x20) : 0;
    if (letter == 'F') {
        const char* label = options + 2;
        while (*label == ' ')
            ++label;
        PrintFree(label);
    } else if (letter == 'A') {
        KeepAll();
    } else {
        Hold();
    }
}
