// ROWKEEP.COM: the start-up runs from the DOS prompt to the first sleep,
// and the resident loop from there on.
#include "shell/startup.h"

extern "C" void ProgramMain()
{
    StartUp();
}
