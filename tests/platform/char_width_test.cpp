// The screen's widths are the host's: every character of the Basic and
// Supplementary planes takes the columns glibc's wcwidth gives it in a UTF-8
// locale, whatever locale the test runs in.
#include "platform/linux/char_width.hpp"

#include <gtest/gtest.h>
#include <locale.h>
#include <wchar.h>

#include <string>

#include "platform/console.hpp"
#include "platform/fake/fake_backend.hpp"

namespace {

std::string utf8(char32_t u) {
  std::string s;
  if (u < 0x80) {
    s += static_cast<char>(u);
  } else if (u < 0x800) {
    s += static_cast<char>(0xC0 | (u >> 6));
    s += static_cast<char>(0x80 | (u & 0x3F));
  } else if (u < 0x10000) {
    s += static_cast<char>(0xE0 | (u >> 12));
    s += static_cast<char>(0x80 | ((u >> 6) & 0x3F));
    s += static_cast<char>(0x80 | (u & 0x3F));
  } else {
    s += static_cast<char>(0xF0 | (u >> 18));
    s += static_cast<char>(0x80 | ((u >> 12) & 0x3F));
    s += static_cast<char>(0x80 | ((u >> 6) & 0x3F));
    s += static_cast<char>(0x80 | (u & 0x3F));
  }
  return s;
}

// glibc's own answer, asked in its UTF-8 locale.
struct HostTable {
  locale_t utf8 = ::newlocale(LC_CTYPE_MASK, "C.UTF-8", static_cast<locale_t>(0));
  ~HostTable() {
    if (utf8 != static_cast<locale_t>(0)) ::freelocale(utf8);
  }
  int width(char32_t u) const {
    const locale_t was = ::uselocale(utf8);
    const int w = ::wcwidth(static_cast<wchar_t>(u));
    ::uselocale(was);
    return w;
  }
};

TEST(CharWidth, EveryCharacterOfPlanesZeroAndOneTakesTheHostsColumns) {
  HostTable host;
  ASSERT_NE(host.utf8, static_cast<locale_t>(0)) << "no C.UTF-8 locale on this host";
  FakePlatform p;
  screen_set_utf8(true);
  int differ = 0, wide = 0, zero = 0;
  std::string first_differing;
  with_screen([&](ScreenModel& m) {
    for (char32_t u = 0xA0; u < 0x20000; ++u) {
      if (u >= 0xD800 && u <= 0xDFFF) continue;  // surrogates are no characters
      const int w = host.width(u);
      EXPECT_EQ(host_char_width(u), w) << std::hex << static_cast<unsigned>(u);
      // After an 'a' at the start of a row: a mark joins it, a wide character
      // takes two columns, one the host cannot print takes one.
      const std::string text = "\x1b[H\x1b[2Ka" + utf8(u);
      m.write_tty(reinterpret_cast<const UCHAR*>(text.data()), text.size());
      const int expected = 1 + (w < 0 ? 1 : w);
      if (m.cursor_col() != expected && differ++ == 0)
        first_differing = std::to_string(static_cast<unsigned>(u));
      wide += w == 2;
      zero += w == 0;
    }
  });
  screen_set_utf8(false);
  EXPECT_EQ(differ, 0) << "first at code point " << first_differing;
  // The table is the host's own, not a stand-in: it knows the emoji and the marks.
  EXPECT_GT(wide, 5000);
  EXPECT_GT(zero, 500);
  EXPECT_EQ(host.width(U'\u2705'), 2);  // the check mark that a small table draws narrow
  EXPECT_EQ(host_char_width(U'\U0001F680'), 2);
}

}  // namespace
