// The row cursor over the interrupted program's screen and its keys.
#ifndef ROWKEEP_VIEWER_LINE_VIEWER_H
#define ROWKEEP_VIEWER_LINE_VIEWER_H

#include <stdint.h>

#include "platform/keyboard.h"
#include "viewer/cursor_row.h"

const int16_t HighlightAttr = 0x7E;   // yellow on light grey

// The last key read, upper-cased: "E" or "X" once the viewer has returned.
extern KeyString LastKey;

// Runs until E or X; run-time errors meanwhile go to the viewer's trap.
void RunLineViewer();
// From the trap, once its report has been read: the viewer takes away the
// print menu if it is up and goes on reading keys.
[[noreturn]] void ResumeViewer();

#endif
