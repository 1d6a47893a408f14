#include "output/saved_lines.h"

#include "platform/console.h"
#include "platform/files.h"
#include "platform/keyboard.h"
#include "platform/runtime.h"
#include "screen/regions.h"
#include "viewer/line_viewer.h"
#include "viewer/tag_list.h"
#include "viewer/viewer_output.h"

const char SavedLinesFile[] = "c:\\saved.txt";

namespace {

const int16_t NoFile = -1;
int16_t SavedLinesHandle = NoFile;

// What the report covers: its row.
uint8_t UnderReport[2 * LineLength];
int16_t ReportRow;

} // namespace

void OpenSavedLinesFile()
{
    SavedLinesHandle = OpenFileForAppend(SavedLinesFile);
}

void CloseSavedLinesFile()
{
    SavedLinesHandle = NoFile;
    CloseAllFiles();
}

void FlushTagList()
{
    const uint8_t lineEnd[2] = {13, 10};
    int16_t count = TagCount;
    for (int16_t i = 1; i <= count; ++i) {
        WriteFile(SavedLinesHandle, TagList[i].LineText, static_cast<uint16_t>(TagList[i].TextLength));
        WriteFile(SavedLinesHandle, lineEnd, 2);
        TagList[i].TextLength = 0;
    }
    TagCount = 0;
}

void ViewerErrorHandler(int16_t error)
{
    ReportRow = ConsoleCursorRow();
    SaveRegion(UnderReport, ReportRow, 1, ReportRow, LineLength);
    WriteConsoleString("Error #");
    WriteConsoleNumber(error);
    WriteConsoleString("Just occured");
    // On the last row a line end would scroll the viewer's screen away.
    if (ReportRow < ConsoleRows)
        WriteConsoleNewLine();
    // The report stays until a key; then the viewer goes on over the screen
    // it had, with the tag list and the file as they were: a printer that
    // is off must not cost the pop-up its lines.
    WaitForKey();
    RestoreRegion(UnderReport, ReportRow, 1, ReportRow, LineLength);
    ResumeViewer();
}
