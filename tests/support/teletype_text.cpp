/*
 * Passes text to the console's teletype and reads rows back, a blank row as "".
 */
#include "tests/support/teletype_text.hpp"

#include "platform/console.hpp"
#include "platform/fake/fake_backend.hpp"

void tty(const std::string& s) {
  console_tty(s);
}

std::string trimmed(int row) {
  std::string t = screen_row_text(row);
  t.erase(t.find_last_not_of(' ') + 1);
  return t;
}
