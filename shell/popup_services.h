// The resident pop-up services as the rest of the program sees them.
#ifndef ROWKEEP_SHELL_POPUP_SERVICES_H
#define ROWKEEP_SHELL_POPUP_SERVICES_H

#include <stdint.h>

// Non-zero for 1 when the program may leave memory now.
int16_t PopupStatus(int16_t query);
// Ends the program; resident, it leaves memory where that is possible.
[[noreturn]] void EndProgram();

#endif
