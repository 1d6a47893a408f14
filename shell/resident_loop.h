// What the resident program does at each wake-up.
#ifndef ROWKEEP_SHELL_RESIDENT_LOOP_H
#define ROWKEEP_SHELL_RESIDENT_LOOP_H

#include <stdint.h>

// A second start's INT 2Fh (AX, DX), and what it gets back once the
// resident copy sleeps again.
const uint16_t MultiplexId = 0xC000;
const uint16_t MultiplexFunction = 0x00FE;
const uint16_t ReplyAX = 0xC001;
const uint16_t ReplyDX = 0x00FC;

// A multiplex wake-up whose BX asks the resident copy to leave memory
// (ROWKEEP /U), CX the PSP of the caller's parent; the reply's BX says
// whether it left (0) or why not (popup_services.h).
const uint16_t RemovalRequest = 0x552F;   // "/U"

// Once per wake-up: snapshot, the already-installed box, a removal request
// or one pop-up, the screen put back, removal on X where possible, sleep.
// Never returns.
[[noreturn]] void ResidentLoop();

#endif
