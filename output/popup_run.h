// One pop-up around the viewer.
#ifndef ROWKEEP_OUTPUT_POPUP_RUN_H
#define ROWKEEP_OUTPUT_POPUP_RUN_H

// Opens the saved-lines file for appending, runs the viewer, writes the
// tag list and closes every file.
void RunPopup();

#endif
