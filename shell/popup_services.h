// The resident pop-up services as the rest of the program sees them: the
// hot key, the multiplex wake-up, sleeping between pop-ups, whether the
// program may leave memory, and its end.
#ifndef ROWKEEP_SHELL_POPUP_SERVICES_H
#define ROWKEEP_SHELL_POPUP_SERVICES_H

#include <stdint.h>

// PopupSleep's options, which only the first sleep reads (later ones keep
// its store): try expanded memory for the swap store first.
const uint16_t SleepInExpandedMemory = 0x4000;

// A spec of 2 or 3 bytes: the shift state, the scan code, and the shift
// bits to ignore (0x10 when absent). Other lengths: error 5.
void DefineHotKey(const uint8_t* spec, int16_t length);
// INT 2Fh with AX = id and DX = function wakes the sleeping program.
void EnableMultiplexWakeUp(uint16_t id, uint16_t function);
// The store the first sleep will use, chosen (and the swap file made)
// before anything is drawn. Errors: 64 for a swap spec without ":\" as
// characters 2 and 3, 5 when no store can be set up.
void ChooseSwapStore(const char* swapSpec, uint16_t options);
// The first call leaves the program resident (choosing its store first
// unless ChooseSwapStore has); every call returns at the
// next wake-up. Errors: 55 with a file open; on the first call those of
// ChooseSwapStore.
void PopupSleep(const char* swapSpec, uint16_t options);
// For 1: non-zero when the program may leave memory now.
int16_t PopupStatus(int16_t query);
// Why the program cannot leave memory now, with `psp` standing for the
// interrupted program: 0 when it can.
const int16_t HeldByOtherProgram = 1;   // that program did not start it
const int16_t HeldByVectors = 2;        // a later program holds one of its vectors
int16_t RemovalHold(uint16_t psp);
// X could not remove the program: the low beep says so.
void SignRefusedRemoval();
// The end of the program: before it has gone resident the process ends
// with the exit code; resident (only where it may leave memory) it leaves.
[[noreturn]] void EndProgram(uint8_t exitCode = 0);

#endif
