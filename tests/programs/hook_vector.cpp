// HOOKVEC: a resident program that takes one of ROWKEEP's vectors after
// ROWKEEP, as a driver loaded later would.
//   HOOKVEC       goes resident, hooking only INT 2Fh for its own request;
//   HOOKVEC xx    asks the resident copy to take vector xx (hex): from then
//                 on it points there and passes every call on to the handler
//                 that held it, ROWKEEP's.
#include "tests/programs/dos_text.h"

extern "C" void HookMultiplex();
extern "C" uint32_t MultiplexPrevious;
extern "C" char __image_end[];

namespace {

const uint16_t HookRequest = 0xC7C7;   // AX; BL = the vector
const uint16_t HookDone = 0x7C7C;

} // namespace

// The resident part: the request on INT 2Fh and the stub the taken vector
// points at. Assembled as plain 16-bit code (the file's default has 32-bit
// operands) and with interrupts off while the vector changes.
asm(".pushsection .text.HookMultiplex, \"ax\", @progbits\n"
    ".code16\n"
    ".globl HookMultiplex, MultiplexPrevious\n"
    "HookMultiplex:\n"
    "    cmpw $0xC7C7, %ax\n"
    "    jne 1f\n"
    "    pushw %ds\n"
    "    pushw %bx\n"
    "    xorw %ax, %ax\n"
    "    movw %ax, %ds\n"
    "    xorb %bh, %bh\n"
    "    shlw $2, %bx\n"
    "    cli\n"
    "    movw (%bx), %ax\n"
    "    movw %ax, %cs:HookPrevious\n"
    "    movw 2(%bx), %ax\n"
    "    movw %ax, %cs:HookPrevious+2\n"
    "    movw $HookStub, (%bx)\n"
    "    movw %cs, 2(%bx)\n"
    "    popw %bx\n"
    "    popw %ds\n"
    "    movw $0x7C7C, %ax\n"
    "    iret\n"
    "1:  ljmp *%cs:MultiplexPrevious\n"
    "HookStub:\n"
    "    ljmp *%cs:HookPrevious\n"
    "HookPrevious: .long 0\n"
    "MultiplexPrevious: .long 0\n"
    ".code16gcc\n"
    ".popsection");

namespace {

int16_t VectorFromCommandLine()
{
    char text[8];
    CommandLine(text, sizeof text);
    if (!text[0])
        return -1;
    int16_t vector = 0;
    for (uint16_t i = 0; text[i]; ++i) {
        char c = text[i];
        int16_t digit = c >= 'a' ? c - 'a' + 10 : c >= 'A' ? c - 'A' + 10 : c - '0';
        vector = static_cast<int16_t>((vector * 16 + digit) & 0xFF);
    }
    return vector;
}

void GoResident()
{
    CallDos(0x352F);
    MultiplexPrevious = (static_cast<uint32_t>(RegisterBlock.ES) << 16) | RegisterBlock.BX;
    CallDos(0x252F, 0, 0, NearAddress(reinterpret_cast<void*>(HookMultiplex)));
    WriteOut("HOOKVEC resident\r\n");
    CallDos(0x3100, 0, 0, static_cast<uint16_t>((NearAddress(__image_end) + 15) / 16));
}

} // namespace

extern "C" void ProgramMain()
{
    int16_t vector = VectorFromCommandLine();
    if (vector < 0)
        GoResident();
    RegisterBlock.AX = HookRequest;
    RegisterBlock.BX = static_cast<uint16_t>(vector);
    IssueInterrupt(0x2F);
    bool hooked = RegisterBlock.AX == HookDone;   // before the output calls reuse the block
    char text[2];
    FormatHex(text, static_cast<uint16_t>(vector), 2);
    WriteOut("HOOKVEC ");
    WriteOut(text, 2);
    WriteOut(hooked ? " hooked\r\n" : " not hooked: no resident HOOKVEC\r\n");
}
