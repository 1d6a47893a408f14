// Colour attributes and text written straight into the text page.
#ifndef ROWKEEP_SCREEN_ATTRIBUTES_H
#define ROWKEEP_SCREEN_ATTRIBUTES_H

#include <stdint.h>

#include "platform/console.h"   // TextPageSegment

// Foreground 0-31 (16-31 blinking) and background 0-7 to an attribute byte.
int16_t ComposeAttribute(int16_t foreground, int16_t background);
void SplitAttribute(int16_t attribute, int16_t& foreground, int16_t& background);

// Waits (count + 1) x 25 retrace starts; no wait at all for 0.
void WaitRetrace(uint16_t count);

// Stores the text into the page shown from (row, column) on, one cell per
// byte, in the attribute; no control code is acted on, nothing clips or
// scrolls, the cursor stays where it is.
void PrintAt(const uint8_t* text, int16_t length, int16_t row, int16_t column, int16_t attribute);
void PrintAt(const char* text, int16_t row, int16_t column, int16_t attribute);

#endif
