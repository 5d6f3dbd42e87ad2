/*
 * Tracks the view's rows in atomics and the open windows' rows in a locked stack. view_rows_first
 * combines them: a kept window decides, else the cursor, and the result is clamped to the last
 * possible first row.
 */
#include "term/view_rows.hpp"

#include <algorithm>
#include <atomic>
#include <mutex>

#include "platform/seam/os2_types.hpp"

namespace {
std::atomic<int> screen_rows{SCREEN_ROWS};
std::atomic<int> shown_rows{SCREEN_ROWS};
std::atomic<int> top_row{0};

constexpr int MAX_KEPT = 8;
std::mutex kept_mu;
struct Rows {
  int top, bottom;
};
Rows kept[MAX_KEPT];  // guarded by kept_mu
int kept_count = 0;   // guarded by kept_mu; may pass MAX_KEPT (the rest ignored)
}  // namespace

int view_rows_shown() {
  return shown_rows.load();
}

void view_rows_set_shown(int rows) {
  shown_rows = std::clamp(rows, 1, screen_rows.load());
}

int view_rows_screen() {
  return screen_rows.load();
}

void view_rows_set_screen(int rows) {
  screen_rows = std::max(rows, 1);
}

int view_rows_top() {
  return top_row.load();
}

void view_rows_set_top(int row) {
  top_row = std::clamp(row, 0, screen_rows.load() - 1);
}

void view_rows_keep(int top, int bottom) {
  std::lock_guard<std::mutex> g(kept_mu);
  if (kept_count < MAX_KEPT) kept[kept_count] = Rows{top, bottom};
  // Counted even when not stored, so releases pair up: after ten keeps, two releases bring the
  // count to 8 with the stored rows untouched.
  ++kept_count;
}

void view_rows_release() {
  std::lock_guard<std::mutex> g(kept_mu);
  if (kept_count > 0) --kept_count;
}

bool view_rows_kept(int* top, int* bottom) {
  std::lock_guard<std::mutex> g(kept_mu);
  if (kept_count == 0) return false;
  // A count of 10 still reads index 7, the last stored.
  const Rows& r = kept[std::min(kept_count, MAX_KEPT) - 1];
  *top = r.top;
  *bottom = r.bottom;
  return true;
}

int view_rows_first(int first, int shown, int cursor_row) {
  const int last_first = std::max(screen_rows.load() - shown, 0);
  int top = cursor_row, bottom = cursor_row;
  // With no window both stay at cursor_row: for row 24, 24 shown of 25 and first 0, 24 > 23 moves
  // first to 1.
  if (!view_rows_kept(&top, &bottom) && cursor_row < 0) return std::clamp(first, 0, last_first);
  // A window taller than the view: its top is shown.
  if (bottom > first + shown - 1) first = bottom - shown + 1;
  if (top < first) first = top;
  return std::clamp(first, 0, last_first);
}
