// The viewer's row cursor, 1..25: the keys of viewer/line_viewer.cpp (which
// defines it) move it, T and U of viewer/tag_list.cpp act on its row.
#ifndef ROWKEEP_VIEWER_CURSOR_ROW_H
#define ROWKEEP_VIEWER_CURSOR_ROW_H

#include <stdint.h>

extern int16_t CursorRow;

#endif
