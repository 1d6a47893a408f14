#include "platform/keyboard.h"

namespace {

void KeyFromBios(uint16_t code, KeyString& key)
{
    uint8_t character = static_cast<uint8_t>(code);
    uint8_t scan = static_cast<uint8_t>(code >> 8);
    // 0xE0 with a scan code is an extended key of the grey keypad; without
    // one it is the character alpha typed on the numeric pad.
    if (character == 0 || (character == 0xE0 && scan != 0)) {
        key.length = 2;
        key.bytes[0] = 0;
        key.bytes[1] = scan;
    } else {
        key.length = 1;
        key.bytes[0] = character;
    }
}

} // namespace

bool KeyStringEquals(const KeyString& key, const uint8_t* bytes, uint8_t length)
{
    if (key.length != length)
        return false;
    for (uint8_t i = 0; i < length; ++i)
        if (key.bytes[i] != bytes[i])
            return false;
    return true;
}

void UpperCase(uint8_t* text, uint16_t length)
{
    for (uint16_t i = 0; i < length; ++i)
        if (text[i] >= 'a' && text[i] <= 'z')
            text[i] = static_cast<uint8_t>(text[i] - 'a' + 'A');
}

void UpperCaseKey(KeyString& key)
{
    UpperCase(key.bytes, key.length);
}

void PollKey(KeyString& key)
{
    key.length = 0;
    if (KeyWaiting())
        KeyFromBios(TakeKey(), key);
}

void WaitForKey()
{
    TakeKey();
}

uint8_t ReadKeyByte()
{
    KeyString key;
    KeyFromBios(TakeKey(), key);
    return key.bytes[0];
}
