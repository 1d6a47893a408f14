// What the viewer asks of the output floor above it: the print menu behind
// P. Declared here so that the viewer includes nothing above itself;
// output/print_menu.cpp implements it.
#ifndef ROWKEEP_VIEWER_VIEWER_OUTPUT_H
#define ROWKEEP_VIEWER_VIEWER_OUTPUT_H

// P: the print menu and the tagged lines on printer 0. The menu stays up,
// saying "Printing...", until the printer has taken the last byte or the
// BIOS has given up on it.
void PrintMenu();
// Puts back what the menu covers, if it is up (after a printer error).
void TakeAwayPrintMenu();

#endif
