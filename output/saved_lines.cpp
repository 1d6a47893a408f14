/*
 * Appends the tagged lines to a text file through one handle kept from open to close, so a flush
 * belongs between the two.
 */
#include "output/saved_lines.h"

#include "platform/files.h"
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
    }
    // Emptying the list keeps a second flush from appending the same lines again.
    ClearTagList();
}
