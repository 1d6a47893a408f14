#include "platform/keyboard.h"

#include "platform/bios.h"
#include "platform/memory.h"
#include "platform/ports.h"

namespace {

uint16_t SetAside[SetAsideKeyCount];
uint8_t SetAsideCount = 0;

// The keyboard buffer's bounds, from the BIOS data area. A BIOS before the
// AT keeps none there: its buffer lies at the PC's own place.
uint16_t Bounds[2];

void FindBuffer()
{
    CopyFromMemory(Bounds, BiosDataSegment, BiosKeyboardStart, sizeof Bounds);
    if (!Bounds[0] || !Bounds[1]) {
        Bounds[0] = BiosDefaultKeyboardStart;
        Bounds[1] = BiosDefaultKeyboardEnd;
    }
}

// The slot after `slot` (by 2) or before it (by -2), round from the
// buffer's end to its start.
uint16_t Step(uint16_t slot, int16_t by)
{
    slot = static_cast<uint16_t>(slot + by);
    if (slot == Bounds[1])
        return Bounds[0];
    if (slot == Bounds[0] - 2)
        return static_cast<uint16_t>(Bounds[1] - 2);
    return slot;
}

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

bool KeyStringEquals(const KeyString& a, const KeyString& b)
{
    if (a.length != b.length)
        return false;
    for (uint8_t i = 0; i < a.length; ++i)
        if (a.bytes[i] != b.bytes[i])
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

// The keyboard interrupt only stores at the tail: what lies between the head
// and the tail as read here is taken whole, and a key pressed meanwhile
// stays for the pop-up.
void SetAsideKeys(uint8_t hotScan)
{
    FindBuffer();
    uint16_t tail = PeekBiosWord(BiosKeyboardTail);
    uint8_t count = 0;
    for (uint16_t slot = PeekBiosWord(BiosKeyboardHead); slot != tail; slot = Step(slot, 2)) {
        uint16_t code = PeekBiosWord(slot);
        if (code != hotScan << 8 && count < SetAsideKeyCount)
            SetAside[count++] = code;
    }
    SetAsideCount = count;
    PokeWord(BiosDataSegment, BiosKeyboardHead, tail);
}

// In front of the head, the last kept key first; with interrupts off, as the
// keyboard interrupt reads the head to see whether the buffer is full.
void GiveBackKeys()
{
    FindBuffer();
    DisableInterrupts();
    uint16_t ends[2];   // the head, the tail
    CopyFromMemory(ends, BiosDataSegment, BiosKeyboardHead, sizeof ends);
    while (SetAsideCount) {
        ends[0] = Step(ends[0], -2);
        if (ends[0] == ends[1])   // full: the newest key goes
            ends[1] = Step(ends[1], -2);
        PokeWord(BiosDataSegment, ends[0], SetAside[--SetAsideCount]);
    }
    CopyToMemory(BiosDataSegment, BiosKeyboardHead, ends, sizeof ends);
    EnableInterrupts();
}
