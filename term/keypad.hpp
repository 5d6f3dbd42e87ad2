// The numeric keypad of the PC keyboard and its application-mode sequences.
//
// With NumLock on, a PC keypad key gives its character with the key's own scan
// code ('3' with 0x51, the scan code PgDn has without NumLock), so it is told
// from the same character typed on the main keys. Keypad Enter and / have scan
// code 0xE0; the keys a PC keypad lacks (= and ,) take that code too.
//
// In application keypad mode (DECKPAM) a VT100-family terminal sends each key as
// SS3 and a letter (ESC O p for 0 ... ESC O M for Enter).
#pragma once
#include "platform/seam/os2_types.hpp"

struct KeypadKey {
  UCHAR final;  // the letter after ESC O in application keypad mode
  UCHAR ch;     // the character (CR for Enter)
  UCHAR scan;   // the PC scan code
};

inline constexpr UCHAR SCAN_KEYPAD = 0xE0;

inline constexpr KeypadKey KEYPAD_KEYS[] = {
    {'p', '0', 0x52},         {'q', '1', 0x4F},        {'r', '2', 0x50},
    {'s', '3', 0x51},         {'t', '4', 0x4B},        {'u', '5', 0x4C},
    {'v', '6', 0x4D},         {'w', '7', 0x47},        {'x', '8', 0x48},
    {'y', '9', 0x49},         {'n', '.', 0x53},        {'k', '+', 0x4E},
    {'m', '-', 0x4A},         {'j', '*', 0x37},        {'o', '/', SCAN_KEYPAD},
    {'M', '\r', SCAN_KEYPAD}, {'X', '=', SCAN_KEYPAD}, {'l', ',', SCAN_KEYPAD},
};

// The keypad key sent as ESC O final, or null. Any thread.
constexpr const KeypadKey* keypad_by_final(UCHAR final) {
  for (const KeypadKey& k : KEYPAD_KEYS)
    if (k.final == final) return &k;
  return nullptr;
}

// The keypad key of a key record's character and scan code, or null (a key of
// the main keyboard, an extended key). Any thread.
constexpr const KeypadKey* keypad_by_key(UCHAR ch, UCHAR scan) {
  for (const KeypadKey& k : KEYPAD_KEYS)
    if (k.ch == ch && k.scan == scan) return &k;
  return nullptr;
}
