// The viewer's error trap: a run-time error raised while the viewer runs
// (the printer's, as a rule) is reported until a key, and then the viewer
// goes on over the screen it had, with its tag list and the saved-lines
// file as they were: a printer that is off must not cost the pop-up its
// lines.
#ifndef ROWKEEP_VIEWER_ERROR_REPORT_H
#define ROWKEEP_VIEWER_ERROR_REPORT_H

#include <stdint.h>

// Where the viewer goes on after a report, marked (__builtin_setjmp) by
// RunLineViewer.
extern void* AfterViewerError[5];

// "Error #", the number and "Just occured" at the console cursor, in the
// console's colours; after a key the row under it as it was, and on at
// AfterViewerError.
[[noreturn]] void ViewerErrorHandler(int16_t error);

#endif
