// The row cursor over the interrupted program's screen and its keys.
#ifndef ROWKEEP_VIEWER_LINE_VIEWER_H
#define ROWKEEP_VIEWER_LINE_VIEWER_H

#include <stdint.h>

#include "platform/keyboard.h"

const int16_t HighlightAttr = 0x7E;   // yellow on light grey

// The row the cursor is on, 1..25; only the viewer moves it.
extern int16_t CursorRow;
// The last key read, upper-cased: E or X once the viewer has returned.
extern KeyString LastKey;

// How the viewer was left: E closes the pop-up, X also asks for the
// program to leave memory.
enum class ViewerEnd : uint8_t { Close, Remove };

// Runs from row 1 until E or X; run-time errors meanwhile go to the
// viewer's error report (viewer/error_report.h).
ViewerEnd RunLineViewer();

#endif
