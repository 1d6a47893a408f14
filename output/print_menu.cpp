#include "viewer/viewer_output.h"

#include "platform/keyboard.h"
#include "platform/printer.h"
#include "screen/attributes.h"
#include "screen/windows.h"
#include "viewer/tag_list.h"

namespace {

const int16_t CompressedWidth = 150;
const char PrinterDevice[] = "Lpt1:";

// A way to print the tagged lines: its line in the menu (its key is the
// line's first character), the bytes sent before the lines, the channel's
// width for the lines (0: as it is) and whether it is set before those
// bytes or after them (the channel counts them at the width then in force),
// the bytes sent after the lines.
struct PrintChoice {
    const char* label;
    char prologue[6];   // each up to its 0
    int16_t width;
    bool widthFirst;
    char epilogue[3];
};

const PrintChoice PrintChoices[] = {
    {"1) Print to Epson ", "", 0, false, ""},
    {"2) Print to Epson, compressed print", "\x0F", CompressedWidth, true, ""},   // condensed on
    {"3) Print to HP Laser", "", 0, false, ""},
    // Compressed pitch on; the printer reset after the lines.
    {"4) Print to HP Laser, Compressed print", "\x1B&k2S", CompressedWidth, false, "\x1B" "E"},
};
const int16_t ChoiceCount = sizeof PrintChoices / sizeof PrintChoices[0];
// The menu's last line, the key after the choices' keys.
constexpr char AbortLabel[] = "5) Abort ";
static_assert(AbortLabel[0] == '1' + ChoiceCount, "the abort line is numbered after the choices");
const int16_t MenuLines = ChoiceCount + 1;

// The menu's rectangle, frame and right shadow included; its box's inside
// is one cell in from its top and left, two rows up from its bottom (the
// frame and the shadow) and three columns in from its right.
const int16_t MenuTop = 4;
const int16_t MenuLeft = 15;
const int16_t MenuBottom = MenuTop + MenuLines + 2;
const int16_t MenuRight = 66;
const int16_t MenuBoxColour = 63;
const int16_t MenuTextColour = 48;
const int16_t MenuTextColumn = 20;
// "Printing..." stands on the middle line.
const int16_t PrintingRow = MenuTop + 1 + MenuLines / 2;

uint8_t Saved[SavedWindowBytes(MenuTop, MenuLeft, MenuBottom, MenuRight)];
bool MenuUp = false;

void SendPrinterText(const char* text)
{
    int16_t length = 0;
    while (text[length])
        ++length;
    SendPrinterString(reinterpret_cast<const uint8_t*>(text), length, false);
}

void SetLineWidth(int16_t width)
{
    if (width)
        SetPrinterChannelWidth(PrinterDevice, width);
}

void PrintTaggedLines()
{
    int16_t count = TagCount;
    for (int16_t i = 1; i <= count; ++i)
        SendPrinterString(TagList[i].LineText, TagList[i].TextLength, true);
}

void DrawMenuBox()
{
    DrawBox(MenuTop + 1, MenuLeft + 1, MenuBottom - 2, MenuRight - 3, 2, MenuBoxColour, -1,
            ShadowRight, 0, "");
}

} // namespace

void TakeAwayPrintMenu()
{
    if (MenuUp)
        RestoreWindow(Saved, MenuTop, MenuLeft);
    MenuUp = false;
}

void PrintMenu()
{
    SaveWindow(Saved, MenuTop, MenuLeft, MenuBottom, MenuRight);
    MenuUp = true;
    DrawMenuBox();
    for (int16_t i = 0; i < ChoiceCount; ++i)
        PrintAt(PrintChoices[i].label, MenuTop + 1 + i, MenuTextColumn, MenuTextColour);
    PrintAt(AbortLabel, MenuTop + 1 + ChoiceCount, MenuTextColumn, MenuTextColour);
    // An extended key reads as 0: no choice.
    uint8_t choice = static_cast<uint8_t>(ReadKeyByte() - '1');
    if (choice < ChoiceCount) {
        const PrintChoice& chosen = PrintChoices[choice];
        // A printer that is off or busy holds each byte as long as the BIOS
        // waits for it (seconds): the box says why nothing moves meanwhile.
        DrawMenuBox();
        PrintAt("Printing...", PrintingRow, MenuTextColumn, MenuTextColour);
        if (chosen.widthFirst)
            SetLineWidth(chosen.width);
        SendPrinterText(chosen.prologue);
        if (!chosen.widthFirst)
            SetLineWidth(chosen.width);
        PrintTaggedLines();
        SendPrinterText(chosen.epilogue);
    }
    TakeAwayPrintMenu();
}
