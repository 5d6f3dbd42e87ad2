#include "keys/host_keys.hpp"

#include <cstdio>
#include <cstring>

#include "keys/command_prefix.hpp"
#include "options/host_options.hpp"
#include "options/session_options.hpp"
#include "platform/console.hpp"
#include "term/cp437.hpp"
#include "term/keypad.hpp"

namespace {

struct KeySequence {
  UCHAR scan;
  const char* normal;
  const char* application;  // in cursor-key application mode
  int number;               // xterm's key number in a modified form: ESC [ number ; m final
  char final;
};

// xterm's sequences. Home and End follow the cursor keys into application mode,
// as xterm sends them and as its terminal description expects. PgUp and PgDn
// come last: they are the host's only under a command prefix or with a shift key.
constexpr KeySequence SEQUENCES[] = {
    {0x48, "\x1b[A", "\x1bOA", 1, 'A'},      {0x50, "\x1b[B", "\x1bOB", 1, 'B'},
    {0x4D, "\x1b[C", "\x1bOC", 1, 'C'},      {0x4B, "\x1b[D", "\x1bOD", 1, 'D'},
    {0x47, "\x1b[H", "\x1bOH", 1, 'H'},      {0x4F, "\x1b[F", "\x1bOF", 1, 'F'},
    {0x52, "\x1b[2~", "\x1b[2~", 2, '~'},    {0x53, "\x1b[3~", "\x1b[3~", 3, '~'},
    {0x3B, "\x1bOP", "\x1bOP", 1, 'P'},      {0x3C, "\x1bOQ", "\x1bOQ", 1, 'Q'},
    {0x3D, "\x1bOR", "\x1bOR", 1, 'R'},      {0x3E, "\x1bOS", "\x1bOS", 1, 'S'},
    {0x3F, "\x1b[15~", "\x1b[15~", 15, '~'}, {0x40, "\x1b[17~", "\x1b[17~", 17, '~'},
    {0x41, "\x1b[18~", "\x1b[18~", 18, '~'}, {0x42, "\x1b[19~", "\x1b[19~", 19, '~'},
    {0x43, "\x1b[20~", "\x1b[20~", 20, '~'}, {0x44, "\x1b[21~", "\x1b[21~", 21, '~'},
    {0x85, "\x1b[23~", "\x1b[23~", 23, '~'}, {0x86, "\x1b[24~", "\x1b[24~", 24, '~'},
    {0x49, "\x1b[5~", "\x1b[5~", 5, '~'},    {0x51, "\x1b[6~", "\x1b[6~", 6, '~'},
};
constexpr UCHAR SCAN_PGUP = 0x49, SCAN_PGDN = 0x51, SCAN_TAB = 0x0F, SCAN_BACKSPACE = 0x0E;

constexpr USHORT SHIFT = KBDSTF_LEFTSHIFT | KBDSTF_RIGHTSHIFT;

// The PC's scan codes for keys with a shift key held: the plain key's code and
// the shift keys they stand for.
struct ModifiedScan {
  UCHAR scan, plain;
  USHORT state;
};
constexpr ModifiedScan MODIFIED_SCANS[] = {
    {0x73, 0x4B, KBDSTF_CONTROL},   {0x74, 0x4D, KBDSTF_CONTROL},   {0x75, 0x4F, KBDSTF_CONTROL},
    {0x76, 0x51, KBDSTF_CONTROL},   {0x77, 0x47, KBDSTF_CONTROL},   {0x84, 0x49, KBDSTF_CONTROL},
    {0x8D, 0x48, KBDSTF_CONTROL},   {0x91, 0x50, KBDSTF_CONTROL},   {0x92, 0x52, KBDSTF_CONTROL},
    {0x93, 0x53, KBDSTF_CONTROL},   {0x97, 0x47, KBDSTF_ALT},       {0x98, 0x48, KBDSTF_ALT},
    {0x99, 0x49, KBDSTF_ALT},       {0x9B, 0x4B, KBDSTF_ALT},       {0x9D, 0x4D, KBDSTF_ALT},
    {0x9F, 0x4F, KBDSTF_ALT},       {0xA0, 0x50, KBDSTF_ALT},       {0xA1, 0x51, KBDSTF_ALT},
    {0xA2, 0x52, KBDSTF_ALT},       {0xA3, 0x53, KBDSTF_ALT},       {0xC9, 0x49, KBDSTF_LEFTSHIFT},
    {0x87, 0x85, KBDSTF_LEFTSHIFT}, {0x88, 0x86, KBDSTF_LEFTSHIFT}, {0x89, 0x85, KBDSTF_CONTROL},
    {0x8A, 0x86, KBDSTF_CONTROL},   {0x8B, 0x85, KBDSTF_ALT},       {0x8C, 0x86, KBDSTF_ALT},
};

// The plain key of an extended key and every shift key held with it.
UCHAR plain_key(const KBDKEYINFO& key, USHORT* state) {
  *state = key.fsState & (SHIFT | KBDSTF_CONTROL | KBDSTF_ALT);
  for (const ModifiedScan& m : MODIFIED_SCANS) {
    if (m.scan == key.chScan) {
      *state |= m.state;
      return m.plain;
    }
  }
  // Shift-, Ctrl- and Alt-F1 to F10: three rows of ten after F10.
  if (key.chScan >= 0x54 && key.chScan <= 0x71) {
    static constexpr USHORT ROWS[] = {KBDSTF_LEFTSHIFT, KBDSTF_CONTROL, KBDSTF_ALT};
    *state |= ROWS[(key.chScan - 0x54) / 10];
    return static_cast<UCHAR>(0x3B + (key.chScan - 0x54) % 10);
  }
  return key.chScan;
}

std::size_t copy(const char* s, UCHAR* out) {
  const std::size_t n = std::strlen(s);
  std::memcpy(out, s, n);
  return n;
}

std::size_t utf8_encode(char32_t u, UCHAR* out) {
  if (u < 0x80) {
    out[0] = static_cast<UCHAR>(u);
    return 1;
  }
  if (u < 0x800) {
    out[0] = static_cast<UCHAR>(0xC0 | (u >> 6));
    out[1] = static_cast<UCHAR>(0x80 | (u & 0x3F));
    return 2;
  }
  if (u < 0x10000) {
    out[0] = static_cast<UCHAR>(0xE0 | (u >> 12));
    out[1] = static_cast<UCHAR>(0x80 | ((u >> 6) & 0x3F));
    out[2] = static_cast<UCHAR>(0x80 | (u & 0x3F));
    return 3;
  }
  out[0] = static_cast<UCHAR>(0xF0 | (u >> 18));
  out[1] = static_cast<UCHAR>(0x80 | ((u >> 12) & 0x3F));
  out[2] = static_cast<UCHAR>(0x80 | ((u >> 6) & 0x3F));
  out[3] = static_cast<UCHAR>(0x80 | (u & 0x3F));
  return 4;
}

std::size_t extended_key_bytes(const KBDKEYINFO& key, const HostKeyModes& modes, UCHAR* out) {
  USHORT state;
  const UCHAR plain = plain_key(key, &state);
  // chChar 0 with Tab's scan code is the PC's Shift-Tab.
  if (key.chChar == 0 && plain == SCAN_TAB) return copy("\x1b[Z", out);
  const int m = 1 + ((state & SHIFT) ? 1 : 0) + ((state & KBDSTF_ALT) ? 2 : 0) +
                ((state & KBDSTF_CONTROL) ? 4 : 0);
  for (const auto& s : SEQUENCES) {
    if (s.scan != plain) continue;
    if (m > 1) {
      const int n = std::snprintf(reinterpret_cast<char*>(out), HOST_KEY_MAX, "\x1b[%d;%d%c",
                                  s.number, m, s.final);
      return static_cast<std::size_t>(n);
    }
    if ((plain == SCAN_PGUP || plain == SCAN_PGDN) && !modes.prefix) return 0;
    return copy(modes.application ? s.application : s.normal, out);
  }
  // Alt with a key that has a character: Meta, where the Alt keys are the host's.
  if (modes.prefix && key.chChar == 0 && (state & KBDSTF_ALT) && key.chUnicode != 0 &&
      key.chUnicode < 0x80) {
    out[0] = 0x1B;
    KBDKEYINFO plain_char{};
    plain_char.chChar = static_cast<UCHAR>(key.chUnicode);
    plain_char.chScan = key.chScan;
    if (plain_char.chChar == 0x7F || plain_char.chChar == 0x08) {
      plain_char.chChar = 0x08;
      plain_char.chScan = SCAN_BACKSPACE;
    }
    const std::size_t n = host_key_bytes(plain_char, modes, out + 1);
    if (n == 0) out[1] = plain_char.chChar;
    return 1 + (n == 0 ? 1 : n);
  }
  return 0;
}

}  // namespace

std::size_t host_key_bytes(const KBDKEYINFO& key, const HostKeyModes& modes, UCHAR* out) {
  const bool extended = (key.chChar == 0 || key.chChar == 0xE0) && key.chScan != 0;
  if (extended) return extended_key_bytes(key, modes, out);
  if (modes.keypad) {
    if (const KeypadKey* k = keypad_by_key(key.chChar, key.chScan)) {
      out[0] = 0x1B;
      out[1] = 'O';
      out[2] = k->final;
      return 3;
    }
  }
  if (key.chChar == 0x08 && key.chScan == SCAN_BACKSPACE && modes.backspace_del) {
    out[0] = 0x7F;
    return 1;
  }
  if (!modes.utf8) return 0;
  if (key.chChar == 0 && key.chUnicode >= 0x80) return utf8_encode(key.chUnicode, out);
  // The character typed, where the key carries it: code page 437 gives one byte
  // to several characters (beta and sharp s).
  if (key.chChar >= 0x80)
    return utf8_encode(key.chUnicode >= 0x80 ? key.chUnicode : cp437_to_unicode(key.chChar), out);
  return 0;
}

HostKeyModes current_host_key_modes(const KBDKEYINFO& key) {
  HostKeyModes m;
  // Only the cursor block and the keypad need the screen's modes; plain keys skip
  // the screen lock.
  if ((key.chChar == 0 || key.chChar == 0xE0) && key.chScan != 0)
    m.application = screen_cursor_keys_application();
  else if (keypad_by_key(key.chChar, key.chScan))
    m.keypad = screen_keypad_application();
  m.backspace_del = session_options.backspace_del;
  m.utf8 = session_options.utf8;
  m.prefix = command_prefix_key != 0;
  return m;
}
