// Draws a known screen on the terminal console and shows each key typed, for the
// end-to-end console tests and for trying the console by hand.
//   console_demo        (q ends it)
#include <cstdio>
#include <string>

#include "platform/console_print.hpp"
#include "platform/keyboard.hpp"
#include "platform/linux/curses_console.hpp"
#include "platform/vio.hpp"

namespace {

void box(int top, int left, int height, int width, UCHAR attr) {
  const UCHAR cell[2] = {' ', attr};
  for (int r = top; r < top + height; ++r)
    VioWrtNCell(cell, static_cast<USHORT>(width), static_cast<USHORT>(r), static_cast<USHORT>(left),
                0);
  const std::string h(static_cast<std::size_t>(width - 2), '\xCD');
  const std::string t = "\xC9" + h + "\xBB", b = "\xC8" + h + "\xBC";
  VioWrtCharStr(t.data(), static_cast<USHORT>(t.size()), static_cast<USHORT>(top),
                static_cast<USHORT>(left), 0);
  VioWrtCharStr(b.data(), static_cast<USHORT>(b.size()), static_cast<USHORT>(top + height - 1),
                static_cast<USHORT>(left), 0);
  for (int r = top + 1; r < top + height - 1; ++r) {
    VioWrtCharStr("\xBA", 1, static_cast<USHORT>(r), static_cast<USHORT>(left), 0);
    VioWrtCharStr("\xBA", 1, static_cast<USHORT>(r), static_cast<USHORT>(left + width - 1), 0);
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
  box(2, 10, 5, 30, 0x1E);
  const UCHAR red = 0x4F;
  VioWrtCharStrAtt("Hello", 5, 4, 12, &red, 0);
  const char tty[] = "\x1b[9;1H\x1b[32mgreen\x1b[0m plain \xB0\xB1\xB2\xDB \x03 \x82t\xE9";
  VioWrtTTY(tty, sizeof tty - 1, 0);
  VioSetCurPos(10, 5, 0);
  for (;;) {
    const std::optional<KBDKEYINFO> typed = read_key(KeyWait::wait);
    if (!typed) break;
    const KBDKEYINFO& k = *typed;
    if (k.chChar == 'q') break;
    char line[40];
    const int n = std::snprintf(line, sizeof line, "key %02X %02X", k.chChar, k.chScan);
    VioWrtCharStr(line, static_cast<USHORT>(n), 12, 0, 0);
  }
  console_close();
  out_printf("console demo ended\n");
  return 0;
}
