// What the viewer asks of the output floor above it: the print menu behind
// P and the trap its run-time errors go to. Declared here so that the viewer
// includes nothing above itself; output/print_menu.cpp and
// output/saved_lines.cpp implement them.
#ifndef ROWKEEP_VIEWER_VIEWER_OUTPUT_H
#define ROWKEEP_VIEWER_VIEWER_OUTPUT_H

#include <stdint.h>

// P: the print menu and the tagged lines on printer 0. The menu stays up,
// saying "Printing...", until the printer has taken the last byte or the
// BIOS has given up on it. (output/print_menu.cpp)
void PrintMenu();
// Puts back what the menu covers, if it is up (after a printer error).
// (output/print_menu.cpp)
void TakeAwayPrintMenu();
// The viewer's error trap: reports the error until a key, puts back what the
// report covered, and the viewer goes on (the file stays open).
// (output/saved_lines.cpp)
[[noreturn]] void ViewerErrorHandler(int16_t error);

#endif
