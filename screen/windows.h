// Framed boxes with shadows, growing out of their centre, and saved windows.
#ifndef ROWKEEP_SCREEN_WINDOWS_H
#define ROWKEEP_SCREEN_WINDOWS_H

#include <stdint.h>

// A saved window is a byte string: bottom - top, right - left, then the
// region's cells. Its owner sizes the buffer for its own rectangle.
constexpr int16_t SavedWindowBytes(int16_t top, int16_t left, int16_t bottom, int16_t right)
{
    return static_cast<int16_t>(2 + (bottom - top + 1) * 2 * (right - left + 1));
}

int16_t SavedWindowLength(const uint8_t* saved);
void SaveWindow(uint8_t* saved, int16_t top, int16_t left, int16_t bottom, int16_t right);
void RestoreWindow(const uint8_t* saved, int16_t top, int16_t left);

// Shadow kinds beside 0 (none) and a positive attribute (a shade of 0xB0
// characters on the left).
const int16_t ShadowLeftBlack = -1;
const int16_t ShadowLeftGrey = -2;
const int16_t ShadowRight = -3;

// Draws the frame one cell outside the inside (top, left, bottom, right).
// grow 0 draws once; otherwise the box grows from its centre in passes, and
// a positive grow waits WaitRetrace(grow) after each pass.
void DrawBox(int16_t top, int16_t left, int16_t bottom, int16_t right, int16_t style,
             int16_t colour, int16_t grow, int16_t shadow, int16_t titleColour,
             const uint8_t* title, int16_t titleLength);
// With a 0-ended title. Inline: a literal title's length is counted where it
// is written, and no second entry passes every argument on again.
inline void DrawBox(int16_t top, int16_t left, int16_t bottom, int16_t right, int16_t style,
                    int16_t colour, int16_t grow, int16_t shadow, int16_t titleColour,
                    const char* title)
{
    int16_t length = 0;
    while (title[length])
        ++length;
    DrawBox(top, left, bottom, right, style, colour, grow, shadow, titleColour,
            reinterpret_cast<const uint8_t*>(title), length);
}

#endif
