/*
 * Switches the terminal to unbuffered, silent input in the constructor, polls it for end keys in
 * end_asked(), and restores the saved settings in the destructor. While active_ is false, the last
 * two do nothing.
 */
#include "platform/start_keys.hpp"

#include <poll.h>
#include <termios.h>
#include <unistd.h>

#include <cstring>

static_assert(sizeof(termios) <= 64, "the saved settings hold a termios");

StartKeys::StartKeys() {
  termios t{};
  if (!::isatty(STDIN_FILENO) || ::tcgetattr(STDIN_FILENO, &t) != 0) return;
  std::memcpy(saved_, &t, sizeof t);
  t.c_lflag &= ~static_cast<tcflag_t>(ICANON | ECHO | ISIG);
  // With both at 0, read returns at once even without input.
  t.c_cc[VMIN] = 0;
  t.c_cc[VTIME] = 0;
  active_ = ::tcsetattr(STDIN_FILENO, TCSANOW, &t) == 0;
}

StartKeys::~StartKeys() {
  if (!active_) return;
  termios t{};
  std::memcpy(&t, saved_, sizeof t);
  (void)::tcsetattr(STDIN_FILENO, TCSANOW, &t);
}

bool StartKeys::end_asked() {
  if (!active_) return false;
  pollfd p{STDIN_FILENO, POLLIN, 0};
  if (::poll(&p, 1, 0) <= 0) return false;
  unsigned char keys[64];
  const ssize_t n = ::read(STDIN_FILENO, keys, sizeof keys);
  if (n <= 0) return false;
  if (n == 1 && keys[0] == 0x1B) return true;  // Esc alone; an arrow key's Esc has more after it
  for (ssize_t i = 0; i < n; ++i) {
    // With the eighth bit, x is 0xF8 and X is 0xD8.
    if (keys[i] == 0x03 || keys[i] == ('x' | 0x80) || keys[i] == ('X' | 0x80)) return true;
    if (keys[i] == 0x1B && i + 1 < n && (keys[i + 1] == 'x' || keys[i + 1] == 'X')) return true;
  }
  return false;
}
