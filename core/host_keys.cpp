#include "core/host_keys.hpp"

#include <cstring>

#include "core/host_options.hpp"
#include "platform/screen/cp437.hpp"
#include "platform/vio.hpp"

namespace {

struct KeySequence {
  UCHAR scan;
  const char* normal;
  const char* application;  // in cursor-key application mode
};

// xterm's sequences. Home and End follow the cursor keys into application mode,
// as xterm sends them and as its terminal description expects.
constexpr KeySequence SEQUENCES[] = {
    {0x48, "\x1b[A", "\x1bOA"},     {0x50, "\x1b[B", "\x1bOB"},     {0x4D, "\x1b[C", "\x1bOC"},
    {0x4B, "\x1b[D", "\x1bOD"},     {0x47, "\x1b[H", "\x1bOH"},     {0x4F, "\x1b[F", "\x1bOF"},
    {0x52, "\x1b[2~", "\x1b[2~"},   {0x53, "\x1b[3~", "\x1b[3~"},   {0x3B, "\x1bOP", "\x1bOP"},
    {0x3C, "\x1bOQ", "\x1bOQ"},     {0x3D, "\x1bOR", "\x1bOR"},     {0x3E, "\x1bOS", "\x1bOS"},
    {0x3F, "\x1b[15~", "\x1b[15~"}, {0x40, "\x1b[17~", "\x1b[17~"}, {0x41, "\x1b[18~", "\x1b[18~"},
    {0x42, "\x1b[19~", "\x1b[19~"}, {0x43, "\x1b[20~", "\x1b[20~"}, {0x44, "\x1b[21~", "\x1b[21~"},
    {0x85, "\x1b[23~", "\x1b[23~"}, {0x86, "\x1b[24~", "\x1b[24~"},
};

constexpr UCHAR BACKSPACE = 0x08, SCAN_BACKSPACE = 0x0E, DEL = 0x7F;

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
  out[0] = static_cast<UCHAR>(0xE0 | (u >> 12));
  out[1] = static_cast<UCHAR>(0x80 | ((u >> 6) & 0x3F));
  out[2] = static_cast<UCHAR>(0x80 | (u & 0x3F));
  return 3;  // code page 437 has nothing beyond the first plane
}

}  // namespace

std::size_t host_key_bytes(const KBDKEYINFO& key, const HostKeyModes& modes, UCHAR* out) {
  const bool extended = (key.chChar == 0 || key.chChar == 0xE0) && key.chScan != 0;
  if (extended) {
    for (const auto& s : SEQUENCES) {
      if (s.scan == key.chScan) return copy(modes.application ? s.application : s.normal, out);
    }
    return 0;
  }
  if (key.chChar == BACKSPACE && key.chScan == SCAN_BACKSPACE && modes.backspace_del) {
    out[0] = DEL;
    return 1;
  }
  if (key.chChar >= 0x80 && modes.utf8) return utf8_encode(cp437_to_unicode(key.chChar), out);
  return 0;
}

HostKeyModes current_host_key_modes(const KBDKEYINFO& key) {
  HostKeyModes m;
  // Only the cursor block needs the screen's mode; plain keys skip the screen lock.
  if ((key.chChar == 0 || key.chChar == 0xE0) && key.chScan != 0)
    m.application = screen_cursor_keys_application();
  m.backspace_del = host_backspace_del;
  m.utf8 = host_utf8;
  return m;
}
