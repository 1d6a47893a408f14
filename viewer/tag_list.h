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

extern TaggedLine TagList[TagListEntries];
extern int16_t TagCount;

// T: captures the cursor row, marks it and moves the cursor down.
void TagRow();
// U: takes out the first line equal to the cursor row's text and recolours
// the row in that line's first-cell colour.
void UntagRow();

#endif
