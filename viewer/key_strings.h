// The key strings the viewer compares keys with, built at start-up.
#ifndef ROWKEEP_VIEWER_KEY_STRINGS_H
#define ROWKEEP_VIEWER_KEY_STRINGS_H

#include "platform/keyboard.h"

extern KeyString KeyUp;
extern KeyString KeyDown;
extern KeyString KeyEnter;

void BuildKeyStrings();

#endif
