// The keyboard as key strings: one byte for a character key, 0 and the scan
// code for an extended key.
// Implemented by platform/keyboard.cpp (key strings, upper case) over the
// BIOS's keyboard queue (platform/bios.h).
#ifndef ROWKEEP_PLATFORM_KEYBOARD_H
#define ROWKEEP_PLATFORM_KEYBOARD_H

#include <stdint.h>

struct KeyString {
    uint8_t length;
    uint8_t bytes[2];
};

// The same length and the same bytes.
bool KeyStringEquals(const KeyString& a, const KeyString& b);
void UpperCase(uint8_t* text, uint16_t length);
void UpperCaseKey(KeyString& key);

// Empty (length 0) when no key waits, else the next key, taken out.
void PollKey(KeyString& key);
// Waits for one key and takes it out whole.
void WaitForKey();
// Waits for one key; its character byte, 0 for an extended key.
uint8_t ReadKeyByte();

// The keys waiting in the BIOS keyboard buffer when the program wakes are
// the interrupted program's. SetAsideKeys takes them out and keeps them (a
// hot key's code, `hotScan` with no character, is dropped: the wake-up
// answers it), so that the pop-up reads only keys pressed while it is open;
// GiveBackKeys puts them back as the program sleeps, in their order, ahead
// of the keys pressed since. The buffer lies where the BIOS data area says
// (0040:0080 to 0040:0082, head 001A, tail 001C). The store holds a full
// buffer of the standard size, 15 keys: of a larger buffer's keys the later
// ones are lost; where the buffer is full at the sleep, the newest keys go,
// as the BIOS drops a key that finds it full.
const uint8_t SetAsideKeyCount = 15;
void SetAsideKeys(uint8_t hotScan);
void GiveBackKeys();

#endif
