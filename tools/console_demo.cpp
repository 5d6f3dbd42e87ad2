// Draws a known screen on the terminal console and shows each key typed, for the
// end-to-end console tests and for trying the console by hand.
//   console_demo        (q ends it)
#include <cstdio>
#include <string>

#include "platform/console.hpp"
#include "platform/console_print.hpp"
#include "platform/keyboard.hpp"
#include "platform/linux/curses_console.hpp"

namespace {

// Fills the rectangle with attr first, then writes the double-line frame over the blanks, in code
// page 437 bytes. Width and height must be at least 2: width - 2 becomes an unsigned length.
void box(int top, int left, int height, int width, UCHAR attr) {
  for (int r = top; r < top + height; ++r)
    console_fill(r, left, Cell::blank(Style::pc(attr)), width);
  const std::string h(static_cast<std::size_t>(width - 2), '\xCD');
  const std::string t = "\xC9" + h + "\xBB", b = "\xC8" + h + "\xBC";
  console_write_chars(top, left, t);
  console_write_chars(top + height - 1, left, b);
  for (int r = top + 1; r < top + height - 1; ++r) {
    console_write_chars(r, left, "\xBA");
    console_write_chars(r, left + width - 1, "\xBA");
  }
}

}  // namespace

int main() {
  out_printf("console demo starting\n");
  const int rc = console_open();
  if (rc != 0) {
    err_printf("console_demo: %s\n", rc == 1 ? "standard input and output must be a terminal"
                                             : "cannot set up this terminal");
    return 1;
  }
  // Covers rows 2 to 6 and columns 10 to 39; each horizontal edge is 28 bars between two corners.
  box(2, 10, 5, 30, 0x1E);
  const UCHAR red = 0x4F;
  console_write_text(4, 12, "Hello", Style::pc(red));
  const char tty[] = "\x1b[9;1H\x1b[32mgreen\x1b[0m plain \xB0\xB1\xB2\xDB \x03 \x82t\xE9";
  // The length leaves out the array's terminating NUL, which would otherwise go to the console as
  // one more character.
  console_tty(std::string_view(tty, sizeof tty - 1));
  console_set_cursor(10, 5);
  for (;;) {
    const std::optional<KBDKEYINFO> typed = read_key(KeyWait::wait);
    // An empty result ends the demo just as q does, so the console is still closed.
    if (!typed) break;
    const KBDKEYINFO& k = *typed;
    if (k.chChar == 'q') break;
    char line[40];
    // Two hex digits per byte keep the text at nine characters, so each key fully overwrites the
    // one before.
    const int n = std::snprintf(line, sizeof line, "key %02X %02X", k.chChar, k.chScan);
    console_write_chars(12, 0, std::string_view(line, n));
  }
  console_close();
  out_printf("console demo ended\n");
  return 0;
}
