// The lines captured from the screen while the pop-up is open.
#ifndef ROWKEEP_VIEWER_TAG_LIST_H
#define ROWKEEP_VIEWER_TAG_LIST_H

#include <stdint.h>

const int16_t MaxTaggedLines = 26;
const int16_t TagListEntries = 31;   // entries 0..30; 0 is never used
const int16_t LineLength = 80;
const int16_t TaggedAttr = 0x20;     // black on green

struct TaggedLine {
    uint8_t LineText[LineLength];
    int16_t TextLength;              // 80 in use, 0 for an empty entry
    uint8_t RestoreAttr;
};

// Entries 1..TagCount in use, oldest first. Printing and the saved-lines
// file read them; only the operations below change them.
extern TaggedLine TagList[TagListEntries];
extern int16_t TagCount;

// T on `row`: captures it and marks it. False, changing nothing, when the
// list is full.
bool TagRow(int16_t row);
// U on `row`: takes out the first line equal to the row's text and
// recolours the row in that line's first-cell colour. False, changing
// nothing, when no line is equal.
bool UntagRow(int16_t row);
// Empties every entry.
void ClearTagList();

#endif
