#include "output/popup_run.h"

#include "output/saved_lines.h"
#include "viewer/tag_list.h"

ViewerEnd RunPopup()
{
    OpenSavedLinesFile();
    // Empty even after a pop-up whose lines could not all be written.
    ClearTagList();
    ViewerEnd end = RunLineViewer();
    FlushTagList();
    CloseSavedLinesFile();
    return end;
}
