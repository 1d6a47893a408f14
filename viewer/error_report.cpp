#include "viewer/error_report.h"

#include "platform/console.h"
#include "platform/keyboard.h"
#include "screen/regions.h"
#include "viewer/tag_list.h"

void* AfterViewerError[5];

namespace {

// What the report covers: its row.
uint8_t UnderReport[2 * LineLength];
int16_t ReportRow;

} // namespace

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
    WaitForKey();
    RestoreRegion(UnderReport, ReportRow, 1, ReportRow, LineLength);
    __builtin_longjmp(AfterViewerError, 1);
}
