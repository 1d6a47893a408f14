// P: the print menu and the tagged lines on printer 0.
#ifndef ROWKEEP_OUTPUT_PRINT_MENU_H
#define ROWKEEP_OUTPUT_PRINT_MENU_H

// The menu stays up, saying "Printing...", until the printer has taken
// the last byte or the BIOS has given up on it.
void PrintMenu();
// Puts back what the menu covers, if it is up (after a printer error).
void TakeAwayPrintMenu();

#endif
