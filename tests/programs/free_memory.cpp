// FREEMEM [label]: prints one line on standard output,
//     label FREE=<bytes> INDOS=<segment>:<offset> EMS=<0|1>
// the largest free block of conventional memory in bytes (INT 21h AH=48h
// with BX=FFFFh), where DOS keeps its InDOS flag (AH=34h), and whether an
// expanded-memory manager answers. What a resident program keeps is the
// difference of two such lines.
#include "platform/process.h"
#include "tests/programs/dos_text.h"

namespace {

bool ExpandedMemoryPresent()
{
    static const char name[] = "EMMXXXX0";
    uint16_t segment = PeekWord(0, 0x67 * 4 + 2);
    for (uint16_t i = 0; i < 8; ++i)
        if (PeekByte(segment, static_cast<uint16_t>(10 + i)) != static_cast<uint8_t>(name[i]))
            return false;
    RegisterBlock.AX = 0x4000;   // status: AH = 0 when the manager works
    IssueInterrupt(0x67);
    return (RegisterBlock.AX >> 8) == 0;
}

} // namespace

extern "C" void ProgramMain()
{
    char label[40];
    CommandLine(label, sizeof label);
    // DOS gives a .COM all the memory there is: keep only what it needs.
    ChangeMemoryAllocation(-700000);
    CallDos(0x48FF, 0xFFFF);
    uint32_t largest = static_cast<uint32_t>(RegisterBlock.BX) * 16;
    CallDos(0x3400);
    uint16_t inDosSegment = RegisterBlock.ES, inDosOffset = RegisterBlock.BX;
    bool ems = ExpandedMemoryPresent();

    if (label[0]) {
        WriteOut(label);
        WriteOut(" ");
    }
    WriteOut("FREE=");
    WriteDecimal(largest);
    WriteOut(" INDOS=");
    WriteHex(inDosSegment);
    WriteOut(":");
    WriteHex(inDosOffset);
    WriteOut(ems ? " EMS=1\r\n" : " EMS=0\r\n");
}
