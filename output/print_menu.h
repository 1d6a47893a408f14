// P: the print menu and the tagged lines on printer 0.
#ifndef ROWKEEP_OUTPUT_PRINT_MENU_H
#define ROWKEEP_OUTPUT_PRINT_MENU_H

void PrintMenu();

#endif
