// The saved-lines file and the viewer's error report.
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
// The viewer's error trap: reports the error until a key, puts back what the
// report covered, and the viewer goes on (the file stays open).
[[noreturn]] void ViewerErrorHandler(int16_t error);

#endif
