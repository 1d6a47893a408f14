#include "viewer/key_strings.h"

KeyString KeyUp;
KeyString KeyDown;
KeyString KeyEnter;

void BuildKeyStrings()
{
    KeyUp.length = 2;
    KeyUp.bytes[0] = 0;
    KeyUp.bytes[1] = 72;
    KeyDown.length = 2;
    KeyDown.bytes[0] = 0;
    KeyDown.bytes[1] = 80;
    KeyEnter.length = 1;
    KeyEnter.bytes[0] = 13;
}
