#include "platform/linux/terminal_check.hpp"

#include <curses.h>
#include <term.h>  // alone here: its capability macros (lines, columns) clash with other code
#include <unistd.h>

int console_check(int in_fd, int out_fd) {
  if (!::isatty(in_fd) || !::isatty(out_fd)) return 1;
  int err = 0;
  // setupterm only reads the terminal's description: the console's own newterm
  // takes the terminal later.
  if (setupterm(nullptr, out_fd, &err) != OK) return 2;
  const char* cup = tigetstr(const_cast<char*>("cup"));
  // NOLINTNEXTLINE(performance-no-int-to-ptr): (char*)-1 is tigetstr's "not a string"
  const bool addressable = cup != nullptr && cup != reinterpret_cast<char*>(-1) && cup[0] != '\0';
  del_curterm(cur_term);
  return addressable ? 0 : 2;
}
