#include "viewer/tag_list.h"

#include "platform/console.h"

TaggedLine TagList[TagListEntries];
int16_t TagCount = 0;

namespace {

void ReadRow(int16_t row, uint8_t* text)
{
    for (int16_t column = 1; column <= LineLength; ++column)
        text[column - 1] = ReadCellCharacter(row, column);
}

bool SameText(const TaggedLine& line, const uint8_t* text)
{
    if (line.TextLength != LineLength)
        return false;
    for (int16_t i = 0; i < LineLength; ++i)
        if (line.LineText[i] != text[i])
            return false;
    return true;
}

} // namespace

bool TagRow(int16_t row)
{
    if (TagCount >= MaxTaggedLines)
        return false;
    TaggedLine& entry = TagList[++TagCount];
    ReadRow(row, entry.LineText);
    entry.TextLength = LineLength;
    entry.RestoreAttr = ReadCellAttribute(row, 1);

    SetConsoleAttribute(TaggedAttr);
    SetConsoleCursor(row, 1);
    WriteConsoleText(entry.LineText, LineLength);
    return true;
}

bool UntagRow(int16_t row)
{
    uint8_t text[LineLength];
    ReadRow(row, text);
    int16_t count = TagCount;
    int16_t found = 0;
    for (int16_t j = 1; j <= count && !found; ++j)
        if (SameText(TagList[j], text))
            found = j;
    if (!found)
        return false;

    SetConsoleCursor(row, 1);
    SetConsoleAttribute(TagList[found].RestoreAttr);
    WriteConsoleText(text, LineLength);

    for (int16_t j = found; j < TagCount; ++j)
        TagList[j] = TagList[j + 1];
    TagList[TagCount].TextLength = 0;
    --TagCount;
    return true;
}

void ClearTagList()
{
    for (int16_t i = 1; i <= TagCount; ++i)
        TagList[i].TextLength = 0;
    TagCount = 0;
}
