// Until the program goes resident it is an ordinary process: removal is
// always possible and the end of the program is the end of the process.
#include "shell/popup_services.h"

#include "platform/runtime.h"

int16_t PopupStatus(int16_t query)
{
    return query == 1 ? 1 : 0;
}

void EndProgram()
{
    ExitProgram(0);
}
