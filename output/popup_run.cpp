#include "output/popup_run.h"

#include "output/saved_lines.h"
#include "viewer/line_viewer.h"

void RunPopup()
{
    OpenSavedLinesFile();
    RunLineViewer();
    FlushTagList();
    CloseSavedLinesFile();
}
