#include "platform/linux/console_status.hpp"

#include <algorithm>
#include <string>
#include <utility>

#include "platform/linux/linux_backend.hpp"

namespace console_parts {
namespace {

void draw_status_text(int row, int width, std::string text) {
  text.resize(static_cast<std::size_t>(width), ' ');
  move(row, 0);
  clrtoeol();
  attron(A_REVERSE);
  mvaddnstr(row, 0, text.c_str(), width);
  attroff(A_REVERSE);
}

}  // namespace

// Where the terminal has no row for the status line and a command wants it seen
// (its progress), the terminal row it is drawn over: the top or the bottom one,
// whichever the cursor is farther from. -1 when it is not wanted.
int status_over_row(const Console& c, int show_rows, int cursor_row) {
  if (c.rows > c.screen_rows || c.cols <= 0 || show_rows <= 1) return -1;
  if (!linux_backend().status_over_screen()) return -1;
  return cursor_row >= show_rows / 2 ? 0 : show_rows - 1;
}

// The status line, on the row below the PC screen where the terminal has one, or
// over the row over_row (drawn each time: the row's cells beneath it may have
// been drawn just now).
void draw_status(Console& c, int over_row) {
  const int width = std::min(c.cols, c.screen_cols);
  if (over_row >= 0) {
    unsigned long generation = 0;
    draw_status_text(over_row, width, linux_backend().status_line(&generation));
    c.status_drawn = generation;
    return;
  }
  if (c.rows <= c.screen_rows || c.cols <= 0) return;
  unsigned long generation = 0;
  std::string text = linux_backend().status_line(&generation);
  if (!c.full_redraw && generation == c.status_drawn) return;
  c.status_drawn = generation;
  draw_status_text(c.screen_rows, width, std::move(text));
}

}  // namespace console_parts
