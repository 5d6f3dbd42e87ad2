/*
 * Holds the wanted screen size and makes a ScreenSize from a terminal's size or a setting's text,
 * within the same bounds either way.
 */
#include "term/screen_size.hpp"

#include <algorithm>
#include <atomic>
#include <cstdio>
#include <cstring>

#include "term/screen_model.hpp"

namespace {
std::atomic<int> wanted_rows{SCREEN_ROWS}, wanted_cols{SCREEN_COLS};
std::atomic<bool> wanted_follow{false};
constexpr int LEAST_ROWS = 24, LEAST_COLS = 80;
}  // namespace

void screen_size_set_wanted(ScreenSize size) {
  wanted_rows = size.rows;
  wanted_cols = size.cols;
  wanted_follow = size.follow_terminal;
}

ScreenSize screen_size_wanted() {
  return ScreenSize{wanted_rows, wanted_cols, wanted_follow};
}

ScreenSize screen_size_for_terminal(int term_rows, int term_cols) {
  // 25 terminal rows leave 24 after the status line; 24 would leave 23, raised to 24.
  return ScreenSize{std::clamp(term_rows - 1, LEAST_ROWS, MAX_SCREEN_ROWS),
                    std::clamp(term_cols, LEAST_COLS, MAX_SCREEN_COLS), true};
}

bool parse_screen_size(const char* text, ScreenSize* size) {
  if (std::strcmp(text, "auto") == 0) {
    *size = ScreenSize{SCREEN_ROWS, SCREEN_COLS, true};
    return true;
  }
  int cols = 0, rows = 0, used = 0;
  // %n is not counted in the result, so 2 means both numbers were read; text[used] then refuses a
  // tail, as in 80x25x.
  if (std::sscanf(text, "%dx%d%n", &cols, &rows, &used) != 2 || text[used] != '\0') return false;
  if (cols < LEAST_COLS || cols > MAX_SCREEN_COLS || rows < LEAST_ROWS || rows > MAX_SCREEN_ROWS)
    return false;
  *size = ScreenSize{rows, cols, false};
  return true;
}
