// WHOLE: ROWKEEP's own start-up with no swap store, so that the program
// stays resident whole: the first sleep names no swap file and does not try
// expanded memory. It measures what the whole mode keeps and how fast it
// pops up.
#include "shell/startup.h"

extern "C" void ProgramMain()
{
    StartUpWith("", 0);
}
