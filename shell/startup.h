// Start-up: from the DOS prompt to the first sleep.
#ifndef ROWKEEP_SHELL_STARTUP_H
#define ROWKEEP_SHELL_STARTUP_H

#include <stdint.h>

// Alt (shift state 8) with A (scan code 30); every other shift and lock bit
// ignored.
extern const uint8_t HotKeySpec[3];
// The drive current at start-up and "\MOLDEX.SWP".
extern char SwapPath[16];

// With /? shows the usage and ends. Builds the key strings, gives back
// spare memory; with /U asks a resident copy to leave and ends. Registers
// the hot key and the multiplex wake-up, ends at once when a copy answers,
// else chooses its store (error 5 when there is none), draws the banner,
// goes resident and runs the resident loop. Never returns.
[[noreturn]] void StartUp();
// The same with the first sleep's swap specification and options given; a
// null specification stands for SwapPath.
[[noreturn]] void StartUpWith(const char* swapSpec, uint16_t options);

#endif
