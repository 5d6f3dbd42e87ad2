/*
 * Wraps the teletype write and the row read-back; a wholly blank row comes back as an empty
 * string.
 */
#include "tests/support/teletype_text.hpp"

#include "platform/fake/fake_backend.hpp"
#include "platform/vio.hpp"

void tty(const std::string& s) {
  VioWrtTTY(s.data(), static_cast<USHORT>(s.size()), 0);
}

std::string trimmed(int row) {
  std::string t = screen_row_text(row);
  t.erase(t.find_last_not_of(' ') + 1);
  return t;
}
