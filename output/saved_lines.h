// The saved-lines file, C:\SAVED.TXT: every line tagged, pop-up after
// pop-up.
#ifndef ROWKEEP_OUTPUT_SAVED_LINES_H
#define ROWKEEP_OUTPUT_SAVED_LINES_H

#include <stdint.h>

extern const char SavedLinesFile[];

// Opens the file for appending, creating it when missing.
void OpenSavedLinesFile();
// Appends each tagged line and CR LF to the open file and empties the list.
void FlushTagList();
// Closes every open file, the saved-lines file with them.
void CloseSavedLinesFile();

#endif
