#include "screen/windows.h"

#include "screen/attributes.h"
#include "screen/regions.h"

namespace {

// Frame characters in code page 437, one byte per style 1..5.
const uint8_t TopLeft[5] = {0xDA, 0xC9, 0xD6, 0xD5, 0xDC};
const uint8_t TopRight[5] = {0xBF, 0xBB, 0xB7, 0xB8, 0xDC};
const uint8_t LeftSide[5] = {0xB3, 0xBA, 0xBA, 0xB3, 0xDD};
const uint8_t RightSide[5] = {0xB3, 0xBA, 0xBA, 0xB3, 0xDE};
const uint8_t BottomLeft[5] = {0xC0, 0xC8, 0xD3, 0xD4, 0xDF};
const uint8_t BottomRight[5] = {0xD9, 0xBC, 0xBD, 0xBE, 0xDF};

const uint8_t Blank = 0x20;
const uint8_t SingleLine = 0xC4;
const uint8_t DoubleLine = 0xCD;
const uint8_t LowerHalf = 0xDC;
const uint8_t UpperHalf = 0xDF;
const uint8_t LightShade = 0xB0;

// A frame line is at most a full row plus its two corners.
const int16_t MaxInsideWidth = 80;
const int16_t MaxLineLength = MaxInsideWidth + 2;

struct FrameLines {
    uint8_t top[MaxLineLength];
    uint8_t middle[MaxLineLength];
    uint8_t bottom[MaxLineLength];
    int16_t length;
};

void FillLine(uint8_t* line, uint8_t first, uint8_t inner, uint8_t last, int16_t width)
{
    line[0] = first;
    for (int16_t i = 1; i <= width; ++i)
        line[i] = inner;
    line[width + 1] = last;
}

void BuildFrame(FrameLines& lines, int16_t style, int16_t width)
{
    lines.length = width + 2;
    if (style < 1 || style > 5) {
        FillLine(lines.top, Blank, Blank, Blank, width);
        FillLine(lines.middle, Blank, Blank, Blank, width);
        FillLine(lines.bottom, Blank, Blank, Blank, width);
        return;
    }
    int16_t i = style - 1;
    uint8_t topLine = style == 5 ? LowerHalf : (style % 2 ? SingleLine : DoubleLine);
    uint8_t bottomLine = style == 5 ? UpperHalf : topLine;
    FillLine(lines.top, TopLeft[i], topLine, TopRight[i], width);
    FillLine(lines.middle, LeftSide[i], Blank, RightSide[i], width);
    FillLine(lines.bottom, BottomLeft[i], bottomLine, BottomRight[i], width);
}

void DrawShadow(int16_t t, int16_t l, int16_t b, int16_t r, int16_t shadow)
{
    if (shadow == 0)
        return;
    if (shadow > 0) {
        const uint8_t shade[2] = {LightShade, LightShade};
        for (int16_t row = t; row <= b + 1; ++row)
            PrintAt(shade, 2, row, l - 3, shadow);
        uint8_t line[MaxLineLength + 1];
        int16_t length = r - l + 3;
        if (length > MaxLineLength + 1)
            length = MaxLineLength + 1;
        for (int16_t i = 0; i < length; ++i)
            line[i] = LightShade;
        PrintAt(line, length, b + 2, l - 3, shadow);
        return;
    }
    int16_t attribute = shadow == ShadowLeftBlack ? 0 : 8;
    if (shadow <= ShadowRight) {
        SetRegionAttribute(t, r + 2, b + 1, r + 3, attribute);
        SetRegionAttribute(b + 2, l + 1, b + 2, r + 3, attribute);
    } else {
        SetRegionAttribute(t, l - 3, b + 1, l - 2, attribute);
        SetRegionAttribute(b + 2, l - 3, b + 2, r - 1, attribute);
    }
}

void DrawPass(int16_t t, int16_t l, int16_t b, int16_t r, int16_t style, int16_t colour,
              int16_t shadow, int16_t titleAttribute, const uint8_t* title, int16_t titleLength)
{
    int16_t width = r - l + 1;
    // The library trusts its callers' rectangles; this only keeps the line
    // buffers from being overrun by a rectangle wider than the screen.
    if (width < 0)
        width = 0;
    if (width > MaxInsideWidth)
        width = MaxInsideWidth;
    static FrameLines lines;
    BuildFrame(lines, style, width);

    int16_t cutLength = 0;
    if (titleLength > 0 && lines.length >= 4) {
        cutLength = titleLength < lines.length - 4 ? titleLength : lines.length - 4;
        lines.top[1] = '[';
        for (int16_t i = 0; i < cutLength; ++i)
            lines.top[2 + i] = title[i];
        lines.top[2 + cutLength] = ']';
    }
    PrintAt(lines.top, lines.length, t - 1, l - 1, colour);
    if (titleLength > 0 && lines.length >= 4)
        PrintAt(title, cutLength, t - 1, l + 1, titleAttribute);
    for (int16_t row = t; row <= b; ++row)
        PrintAt(lines.middle, lines.length, row, l - 1, colour);
    PrintAt(lines.bottom, lines.length, b + 1, l - 1, colour);
    DrawShadow(t, l, b, r, shadow);
}

int16_t AtLeast(int16_t value, int16_t limit) { return value < limit ? limit : value; }
int16_t AtMost(int16_t value, int16_t limit) { return value > limit ? limit : value; }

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
    int16_t titleAttribute = ComposeAttribute(titleColour, background);

    if (grow == 0) {
        DrawPass(top, left, bottom, right, style, colour, shadow, titleAttribute, title, titleLength);
        return;
    }
    int16_t width = right - left + 1;
    int16_t height = bottom - top + 1;
    int16_t t = top + height / 2;
    int16_t l = left + width / 2;
    int16_t b = bottom - height / 2;
    int16_t r = right - width / 2;
    int16_t rowStep = 1;
    int16_t columnStep = 1;
    if (width < height)
        rowStep = (width / 2 + height) / width;
    else
        columnStep = (height / 2 + width) / height;
    for (;;) {
        t = AtLeast(t - rowStep, top);
        l = AtLeast(l - columnStep, left);
        b = AtMost(b + rowStep, bottom);
        r = AtMost(r + columnStep, right);
        DrawPass(t, l, b, r, style, colour, shadow, titleAttribute, title, titleLength);
        if (grow > 0)
            WaitRetrace(static_cast<uint16_t>(grow));
        if (t == top && l == left && b == bottom && r == right)
            return;
    }
}

void DrawBox(int16_t top, int16_t left, int16_t bottom, int16_t right, int16_t style,
             int16_t colour, int16_t grow, int16_t shadow, int16_t titleColour,
             const char* title)
{
    int16_t length = 0;
    while (title[length])
        ++length;
    DrawBox(top, left, bottom, right, style, colour, grow, shadow, titleColour,
            reinterpret_cast<const uint8_t*>(title), length);
}
