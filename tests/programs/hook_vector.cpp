// HOOKVEC [vector in hex]: a minimal resident program that takes one
// interrupt vector (2F unless given) and passes every call on to the
// previous handler. Loaded after ROWKEEP it stands for any later TSR that
// hooks one of ROWKEEP's vectors.
#include "tests/programs/dos_text.h"

extern "C" void ChainToPrevious();
extern "C" char __image_end[];

// jmp far cs:[PreviousHandler], spelt out so that the assembler's 32-bit
// operand default for this file cannot make it a 48-bit pointer.
asm(".pushsection .text.ChainToPrevious, \"ax\", @progbits\n"
    ".globl ChainToPrevious\n"
    "ChainToPrevious:\n"
    "    .byte 0x2E, 0xFF, 0x2E\n"
    "    .word PreviousHandler\n"
    "PreviousHandler:\n"
    "    .long 0\n"
    ".popsection");
extern "C" uint32_t PreviousHandler;

namespace {

uint8_t VectorFromCommandLine()
{
    char text[8];
    CommandLine(text, sizeof text);
    if (!text[0])
        return 0x2F;
    uint8_t vector = 0;
    for (uint16_t i = 0; text[i]; ++i) {
        char c = text[i];
        uint8_t digit = c >= 'a' ? c - 'a' + 10 : c >= 'A' ? c - 'A' + 10 : c - '0';
        vector = static_cast<uint8_t>(vector * 16 + digit);
    }
    return vector;
}

} // namespace

extern "C" void ProgramMain()
{
    uint8_t vector = VectorFromCommandLine();
    CallDos(static_cast<uint16_t>(0x3500 | vector));
    PreviousHandler = (static_cast<uint32_t>(RegisterBlock.ES) << 16) | RegisterBlock.BX;
    CallDos(static_cast<uint16_t>(0x2500 | vector), 0, 0, NearAddress(reinterpret_cast<void*>(ChainToPrevious)));
    char text[2];
    FormatHex(text, vector, 2);
    WriteOut("HOOKVEC ");
    WriteOut(text, 2);
    WriteOut(" resident\r\n");
    CallDos(0x3100, 0, 0, static_cast<uint16_t>((NearAddress(__image_end) + 15) / 16));
}
