// The bytes that keys send to a VT100-family host: cursor, editing and function
// keys as xterm sends them (with Shift, Alt and Ctrl in xterm's modified forms),
// Shift-Tab, the numeric keypad in either of the host's keypad modes, Backspace
// as BS or DEL, typed characters as UTF-8, and Alt with a key as ESC and the key
// where the command prefix frees the Alt keys.
#pragma once
#include <cstddef>

#include "line/key_sender.hpp"
#include "platform/seam/os2_types.hpp"

struct HostKeyModes {
  bool application = false;    // the host set cursor-key application mode
  bool keypad = false;         // the host set application keypad mode (ESC =)
  bool backspace_del = false;  // Backspace sends DEL
  bool utf8 = false;           // characters above 0x7F go out as UTF-8
  bool prefix = false;         // a command prefix is in force: PgUp, PgDn and the
                               // Alt keys are the host's
};

inline constexpr std::size_t HOST_KEY_MAX = 12;
static_assert(HOST_KEY_MAX <= TYPED_KEY_BYTES_MAX, "the key sender takes every sequence");

// Stores in out the bytes key sends under modes and returns their count; 0 when
// the key has no bytes of its own here (the key table then treats it as the PC
// does: an extended key sends nothing, any other sends chChar).
//
// The shift keys come from the record's fsState (KBDSTF_*) and from the PC's own
// scan codes for modified keys (Ctrl-Left 0x73, Alt-F1 0x68, ...). With any of
// Shift, Alt or Ctrl the cursor keys, Home/End, Ins/Del, PgUp/PgDn and F1-F12
// send xterm's forms: ESC [ 1 ; m A, ESC [ 3 ; m ~, ESC [ 15 ; m ~, with
// m = 1 + Shift + 2 Alt + 4 Ctrl. Unmodified PgUp and PgDn give 0 (they are
// commands) unless modes.prefix. An Alt key with its character (chUnicode) gives
// ESC and that key's bytes under modes.prefix, 0 otherwise. A keypad key
// (term/keypad.hpp) gives ESC O and its letter under modes.keypad and
// 0 otherwise (its character goes out). A character code page 437 lacks (chChar
// 0, chScan 0, chUnicode set) gives its UTF-8 bytes under modes.utf8, and 0
// otherwise (the key table then sends nothing). Any thread.
std::size_t host_key_bytes(const KBDKEYINFO& key, const HostKeyModes& modes, UCHAR* out);

// The modes in force for key: the screen's cursor-key and keypad modes (looked
// up only for the keys they change) and the host options. Any thread.
HostKeyModes current_host_key_modes(const KBDKEYINFO& key);
