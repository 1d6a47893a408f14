// The text console: a cursor and a colour over the text page that is shown
// (the BIOS's active page, with its own cursor).
// Text is stored as glyphs: no control code is acted on and writing never
// scrolls; only WriteConsoleNewLine moves to a new row (and scrolls on the
// last one). Rows and columns count from 1.
// Implemented by platform/console.cpp (cursor, colours and text, written
// straight into the page) over the BIOS's cursor (platform/bios.h).
#ifndef ROWKEEP_PLATFORM_CONSOLE_H
#define ROWKEEP_PLATFORM_CONSOLE_H

#include <stdint.h>

const int16_t ConsoleRows = 25;

// The segment of the page shown where the console and the screen library
// write: monochrome (0xB000) when the CRT port's low byte is 0xB4, else
// 0xB800, and from there the page's start (0 for page 0).
uint16_t TextPageSegment();
// The page shown in the adapter's memory at `adapterSegment`: a page starts
// on a paragraph (the BIOS puts page n at n times the page's size).
uint16_t ShownPage(uint16_t adapterSegment);

void SetConsoleCursor(int16_t row, int16_t column);
int16_t ConsoleCursorRow();
int16_t ConsoleCursorColumn();

// Foreground 0-31 (16-31 blinking), background 0-7.
void SetConsoleColours(int16_t foreground, int16_t background);
// The same as one attribute byte (blink in bit 7).
void SetConsoleAttribute(uint8_t attribute);
uint8_t ConsoleAttribute();

void ClearConsole();
void WriteConsoleText(const uint8_t* text, uint16_t length);
void WriteConsoleString(const char* text);
// A number as the console prints numbers: sign or blank, digits, blank.
void WriteConsoleNumber(int16_t value);
void WriteConsoleNewLine();

uint8_t ReadCellCharacter(int16_t row, int16_t column);
uint8_t ReadCellAttribute(int16_t row, int16_t column);

#endif
