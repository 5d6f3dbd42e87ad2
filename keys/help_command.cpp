#include "keys/help_command.hpp"

#include <algorithm>
#include <cstdio>
#include <cstring>

#include "keys/command_prefix.hpp"
#include "keys/key_help.hpp"
#include "keys/keyboard_loop.hpp"
#include "line/shared_state.hpp"
#include "platform/console.hpp"
#include "platform/keyboard.hpp"
#include "ui/window.hpp"

namespace {
// The widest window (the screen less a column each side); the lines are cut to it.
constexpr SHORT MAX_WIDTH = SCREEN_COLS - 2;
// A border and two blanks on either side of the text.
constexpr SHORT MARGIN = 3;
constexpr int MAX_LINE = MAX_WIDTH - 2 * MARGIN;
constexpr int MAX_HELP_LINES = 21;
// The most lines a window of 24 rows (its frame and margins take 4) shows.
constexpr int FITTING_LINES = 20;
constexpr const char* CLOSING_HINT = "Press any key to close";

// The window's lines: a key and its brief line each (the key table), a blank, the closing hint.
int help_lines(char (&lines)[MAX_HELP_LINES][MAX_LINE + 1]) {
  int n = 0;
  // Under the command prefix the keys are longer ("Ctrl-A X") and one line
  // more tells how to send the prefix itself.
  const int key_width = command_prefix_key != 0 ? 8 : 6;
  for (int i = 0; i < KEY_TABLE_COUNT && n < MAX_HELP_LINES - 2; ++i) {
    if (KEY_TABLE[i].brief == nullptr) continue;
    char key[16];
    command_key_label(KEY_TABLE[i], key, sizeof key);
    std::snprintf(lines[n++], sizeof lines[0], "%-*s %s", key_width, key, KEY_TABLE[i].brief);
  }
  if (command_prefix_key != 0) {
    std::snprintf(lines[n++], sizeof lines[0], "%s twice sends %s", command_prefix_name(),
                  command_prefix_name());
  }
  // The blank line before the hint goes where it would make the window taller
  // than a terminal of 24 rows.
  if (n + 2 <= FITTING_LINES) lines[n++][0] = '\0';
  std::snprintf(lines[n++], sizeof lines[0], "%s", CLOSING_HINT);
  return n;
}
}  // namespace

void help_command() {
  static char lines[MAX_HELP_LINES][MAX_LINE + 1];
  const int count = help_lines(lines);
  // As wide as its longest line: the keys under the command prefix are longer.
  std::size_t longest = 0;
  for (int i = 0; i < count; ++i) longest = std::max(longest, std::strlen(lines[i]));
  const auto width = static_cast<SHORT>(longest + 2 * MARGIN);
  const auto left = static_cast<SHORT>((SCREEN_COLS - width) / 2);
  const auto text_left = static_cast<USHORT>(left + MARGIN);
  // A blank row above and below the lines, unless the window would then be taller
  // than a terminal of 24 rows (every command under the prefix).
  const SHORT pad = count + 4 <= SCREEN_ROWS - 1 ? 1 : 0;
  const SHORT height = static_cast<SHORT>(count + 2 + 2 * pad);
  const SHORT top = static_cast<SHORT>((SCREEN_ROWS - height) / 2);
  const auto first = static_cast<USHORT>(top + 1 + pad);
  const auto last = static_cast<USHORT>(first + count - 1);
  PortOwnership own(port_owner);
  Window w(top, left, height, width, last,
           text_left + static_cast<int>(std::strlen(lines[count - 1])), Style::pc(window_attr),
           true);
  const char* title = " Larkpin keys ";
  const auto title_width = static_cast<int>(std::strlen(title));
  console_write_text(top, left + (width - title_width) / 2, title, Style::pc(window_attr));
  for (int i = 0; i < count; ++i) {
    console_write_text(first + i, text_left, lines[i], Style::pc(window_attr));
  }
  (void)read_key(KeyWait::wait);
  w.close();
}
