#include "output/saved_lines.h"

#include "platform/console.h"
#include "platform/files.h"
#include "platform/runtime.h"
#include "viewer/tag_list.h"

const char SavedLinesFile[] = "c:\\saved.txt";

namespace {

const int16_t NoFile = -1;
int16_t SavedLinesHandle = NoFile;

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
    WriteConsoleString("Error #");
    WriteConsoleNumber(error);
    WriteConsoleString("Just occured");
    WriteConsoleNewLine();
    // A printer that is off line must not cost the user the lines tagged in
    // this pop-up: they go to the file before the program ends.
    if (SavedLinesHandle != NoFile)
        FlushTagList();
    SavedLinesHandle = NoFile;
    CloseAllFiles();
    EndProgram();
}
