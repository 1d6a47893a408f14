// One pop-up around the viewer.
#ifndef ROWKEEP_OUTPUT_POPUP_RUN_H
#define ROWKEEP_OUTPUT_POPUP_RUN_H

#include "viewer/line_viewer.h"

// Opens the saved-lines file for appending, runs the viewer on an empty
// tag list, writes the list and closes every file; how the viewer was left.
ViewerEnd RunPopup();

#endif
