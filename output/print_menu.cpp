#include "viewer/viewer_output.h"

#include "platform/keyboard.h"
#include "platform/printer.h"
#include "screen/attributes.h"
#include "screen/windows.h"
#include "viewer/tag_list.h"

namespace {

// The menu's box, frame and right shadow.
const int16_t MenuTop = 4;
const int16_t MenuLeft = 15;
const int16_t MenuBottom = 11;
const int16_t MenuRight = 66;
const int16_t MenuTextColour = 48;
const int16_t MenuTextColumn = 20;
const int16_t CompressedWidth = 150;
const char PrinterDevice[] = "Lpt1:";

const char* const MenuLines[5] = {
    "1) Print to Epson ",
    "2) Print to Epson, compressed print",
    "3) Print to HP Laser",
    "4) Print to HP Laser, Compressed print",
    "5) Abort ",
};

uint8_t Saved[SavedWindowBytes(MenuTop, MenuLeft, MenuBottom, MenuRight)];
bool MenuUp = false;

const uint8_t CondensedOn[1] = {15};
const uint8_t CompressedPitchOn[5] = {27, 38, 107, 50, 83};
const uint8_t PrinterReset[2] = {27, 69};

void PrintTaggedLines()
{
    int16_t count = TagCount;
    for (int16_t i = 1; i <= count; ++i)
        SendPrinterString(TagList[i].LineText, TagList[i].TextLength, true);
}

void DrawMenuBox()
{
    DrawBox(5, 16, 9, 63, 2, 63, -1, ShadowRight, 0, "");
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
    for (int16_t i = 0; i < 5; ++i)
        PrintAt(MenuLines[i], 5 + i, MenuTextColumn, MenuTextColour);
    uint8_t key = ReadKeyByte();
    // A printer that is off or busy holds each byte as long as the BIOS
    // waits for it (seconds): the box says why nothing moves meanwhile.
    if (key >= '1' && key <= '4') {
        DrawMenuBox();
        PrintAt("Printing...", 7, MenuTextColumn, MenuTextColour);
    }

    switch (key) {
    case '1':
    case '3':
        PrintTaggedLines();
        break;
    case '2':
        SetPrinterChannelWidth(PrinterDevice, CompressedWidth);
        SendPrinterString(CondensedOn, sizeof CondensedOn, false);
        PrintTaggedLines();
        break;
    case '4':
        SendPrinterString(CompressedPitchOn, sizeof CompressedPitchOn, false);
        SetPrinterChannelWidth(PrinterDevice, CompressedWidth);
        PrintTaggedLines();
        SendPrinterString(PrinterReset, sizeof PrinterReset, false);
        break;
    default:
        break;
    }
    TakeAwayPrintMenu();
}
