// The resident pop-up services as the rest of the program sees them: the
// hot key, the multiplex wake-up, sleeping between pop-ups, whether the
// program may leave memory, and its end (EndProgram, platform/runtime.h).
#ifndef ROWKEEP_SHELL_POPUP_SERVICES_H
#define ROWKEEP_SHELL_POPUP_SERVICES_H

#include <stdint.h>

#include "platform/runtime.h"

// PopupSleep's options: try expanded memory for the swap store first.
const uint16_t SleepInExpandedMemory = 0x4000;

// A spec of 2 or 3 bytes: the shift state, the scan code, and the shift
// bits to ignore (0x10 when absent). Other lengths: error 5.
void DefineHotKey(const uint8_t* spec, int16_t length);
// INT 2Fh with AX = id and DX = function wakes the sleeping program.
void EnableMultiplexWakeUp(uint16_t id, uint16_t function);
// The first call leaves the program resident; every call returns at the
// next wake-up. Errors: 55 with a file open; on the first call 64 for a
// swap spec without ":\" as characters 2 and 3.
void PopupSleep(const char* swapSpec, uint16_t options);
// For 1: non-zero when the program may leave memory now.
int16_t PopupStatus(int16_t query);
// X could not remove the program: the low beep says so.
void SignRefusedRemoval();

#endif
