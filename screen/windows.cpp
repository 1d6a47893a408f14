#include "screen/windows.h"

#include "screen/attributes.h"
#include "screen/regions.h"

namespace {

// Each style's frame in code page 437, three by three: the top line's
// corner, line and corner, the sides with the blank between them, the
// bottom line's.
const uint8_t Frames[5][9] = {
    {0xDA, 0xC4, 0xBF, 0xB3, ' ', 0xB3, 0xC0, 0xC4, 0xD9},
    {0xC9, 0xCD, 0xBB, 0xBA, ' ', 0xBA, 0xC8, 0xCD, 0xBC},
    {0xD6, 0xC4, 0xB7, 0xBA, ' ', 0xBA, 0xD3, 0xC4, 0xBD},
    {0xD5, 0xCD, 0xB8, 0xB3, ' ', 0xB3, 0xD4, 0xCD, 0xBE},
    {0xDC, 0xDC, 0xDC, 0xDD, ' ', 0xDE, 0xDF, 0xDF, 0xDF},
};
// Any other style: a frame of blanks.
const uint8_t BlankFrame[9] = {' ', ' ', ' ', ' ', ' ', ' ', ' ', ' ', ' '};

const uint8_t LightShade = 0xB0;

// A frame line is at most a full row plus its two corners; the character
// shadow's last line one more.
const int16_t MaxInsideWidth = 80;
const int16_t MaxLineLength = MaxInsideWidth + 2;

// The box DrawBox draws, for each of its passes, and the passes' insides:
// the whole box's and the one being drawn, each top, left, bottom, right.
// Variables of their own rather than arguments and locals: in 16-bit code
// a fixed address takes fewer bytes to reach than the stack.
struct BoxLook {
    const uint8_t* frame;
    int16_t colour;
    int16_t shadow;
    int16_t titleAttribute;
    const uint8_t* title;
    int16_t titleLength;
};
BoxLook Look;
int16_t Whole[4], Pass[4];
uint8_t Line[MaxLineLength + 1];

void DrawShadow()
{
    int16_t t = Pass[0], l = Pass[1], b = Pass[2], r = Pass[3];
    int16_t shadow = Look.shadow;
    if (shadow == 0)
        return;
    if (shadow > 0) {
        int16_t length = r - l + 3;
        if (length > MaxLineLength + 1)
            length = MaxLineLength + 1;
        for (int16_t i = 0; i < length; ++i)
            Line[i] = LightShade;
        for (int16_t row = t; row <= b + 1; ++row)
            PrintAt(Line, 2, row, l - 3, shadow);
        PrintAt(Line, length, b + 2, l - 3, shadow);
        return;
    }
    // A strip down one side, two columns wide, and one along the bottom.
    int16_t attribute = shadow == ShadowLeftBlack ? 0 : 8;
    int16_t side = l - 3, from = l - 3, to = r - 1;
    if (shadow <= ShadowRight) {
        side = r + 2;
        from = l + 1;
        to = r + 3;
    }
    SetRegionAttribute(t, side, b + 1, side + 1, attribute);
    SetRegionAttribute(b + 2, from, b + 2, to, attribute);
}

// One pass: the frame one cell outside Pass, the top line first with its
// title, then the sides, the bottom line and the shadow.
void DrawPass()
{
    int16_t t = Pass[0], l = Pass[1], b = Pass[2];
    int16_t width = Pass[3] - l + 1;
    // The library trusts its callers' rectangles; this only keeps the line
    // buffer from being overrun by a rectangle wider than the screen.
    if (width < 0)
        width = 0;
    if (width > MaxInsideWidth)
        width = MaxInsideWidth;
    int16_t length = width + 2;
    for (int16_t row = t - 1; row <= b + 1; ++row) {
        const uint8_t* frame = Look.frame + (row < t ? 0 : row > b ? 6 : 3);
        Line[0] = frame[0];
        for (int16_t i = 1; i <= width; ++i)
            Line[i] = frame[1];
        Line[width + 1] = frame[2];
        int16_t cut = 0;
        if (row < t && Look.titleLength > 0 && length >= 4) {
            cut = Look.titleLength < length - 4 ? Look.titleLength : length - 4;
            Line[1] = '[';
            for (int16_t i = 0; i < cut; ++i)
                Line[2 + i] = Look.title[i];
            Line[2 + cut] = ']';
        }
        PrintAt(Line, length, row, l - 1, Look.colour);
        PrintAt(Look.title, cut, row, l + 1, Look.titleAttribute);
    }
    DrawShadow();
}

} // namespace

int16_t SavedWindowLength(const uint8_t* saved)
{
    return static_cast<int16_t>(2 + 2 * (saved[0] + 1) * (saved[1] + 1));
}

void SaveWindow(uint8_t* saved, int16_t top, int16_t left, int16_t bottom, int16_t right)
{
    saved[0] = static_cast<uint8_t>(bottom - top);
    saved[1] = static_cast<uint8_t>(right - left);
    SaveRegion(saved + 2, top, left, bottom, right);
}

void RestoreWindow(const uint8_t* saved, int16_t top, int16_t left)
{
    RestoreRegion(saved + 2, top, left, top + saved[0], left + saved[1]);
}

void DrawBox(int16_t top, int16_t left, int16_t bottom, int16_t right, int16_t style,
             int16_t colour, int16_t grow, int16_t shadow, int16_t titleColour,
             const uint8_t* title, int16_t titleLength)
{
    int16_t foreground, background;
    SplitAttribute(colour, foreground, background);
    Look.frame = style >= 1 && style <= 5 ? Frames[style - 1] : BlankFrame;
    Look.colour = colour;
    Look.shadow = shadow;
    Look.titleAttribute = ComposeAttribute(titleColour, background);
    Look.title = title;
    Look.titleLength = titleLength;

    Whole[0] = Pass[0] = top;
    Whole[1] = Pass[1] = left;
    Whole[2] = Pass[2] = bottom;
    Whole[3] = Pass[3] = right;
    // Without growing, one pass at full size: no steps from there. The
    // steps of the top and left edges, then of the bottom and right ones.
    int16_t steps[4] = {0, 0, 0, 0};
    if (grow) {
        int16_t width = right - left + 1;
        int16_t height = bottom - top + 1;
        Pass[0] = top + height / 2;
        Pass[1] = left + width / 2;
        Pass[2] = bottom - height / 2;
        Pass[3] = right - width / 2;
        int16_t rowStep = 1, columnStep = 1;
        if (width < height)
            rowStep = (width / 2 + height) / width;
        else
            columnStep = (height / 2 + width) / height;
        steps[0] = -rowStep;
        steps[1] = -columnStep;
        steps[2] = rowStep;
        steps[3] = columnStep;
    }
    for (;;) {
        // Each edge a step out, no further than the whole box's.
        bool whole = true;
        for (int16_t i = 0; i < 4; ++i) {
            int16_t edge = Pass[i] + steps[i];
            if (i < 2 ? edge < Whole[i] : edge > Whole[i])
                edge = Whole[i];
            Pass[i] = edge;
            whole = whole && edge == Whole[i];
        }
        DrawPass();
        if (grow > 0)
            WaitRetrace(static_cast<uint16_t>(grow));
        if (whole)
            return;
    }
}
