// What the resident program does at each wake-up.
#ifndef ROWKEEP_SHELL_RESIDENT_LOOP_H
#define ROWKEEP_SHELL_RESIDENT_LOOP_H

#include <stdint.h>

const uint16_t ScreenBytes = 4000;

// The interrupted program's text page and cursor, from the start of a
// wake-up until they are put back.
extern uint8_t ScreenSnapshot[ScreenBytes];
extern int16_t SavedCursorRow;
extern int16_t SavedCursorColumn;

// Once per wake-up: snapshot, the already-installed box or one pop-up,
// the screen put back, removal on X where possible, sleep. Never returns.
[[noreturn]] void ResidentLoop();
// While a wake-up's screen is saved, puts the snapshot and the cursor back;
// after a report it first waits for a key, so the report can be read.
void PutBackInterruptedScreen(bool afterReport);
void ShowAlreadyInstalledBox();

#endif
