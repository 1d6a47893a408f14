// The keys the viewer's dispatch tells apart, as key strings
// (platform/keyboard.h): a character key by its upper-case byte, an
// extended key by 0 and its scan code.
#ifndef ROWKEEP_VIEWER_KEY_STRINGS_H
#define ROWKEEP_VIEWER_KEY_STRINGS_H

#include "platform/keyboard.h"

const KeyString KeyHelp = {2, {0, 59}};   // F1
const KeyString KeyClose = {1, {'E'}};
const KeyString KeyRemove = {1, {'X'}};
const KeyString KeyTag = {1, {'T'}};
const KeyString KeyUntag = {1, {'U'}};
const KeyString KeyPrint = {1, {'P'}};
const KeyString KeyUp = {2, {0, 72}};
const KeyString KeyDown = {2, {0, 80}};
const KeyString KeyEnter = {1, {13}};

#endif
