// Points printer 0 of the BIOS at port 3BCh, where nothing answers: for the
// programs run after it, the printer behaves as one that is switched off.
#include "platform/memory.h"

extern "C" void ProgramMain()
{
    PokeWord(BiosDataSegment, BiosPrinterPorts, 0x03BC);
}
