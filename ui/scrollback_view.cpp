#include "ui/scrollback_view.hpp"

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <string>

#include "platform/clock.hpp"
#include "platform/console.hpp"
#include "platform/console_view.hpp"
#include "platform/keyboard.hpp"
#include "term/cp437.hpp"
#include "term/screen_state.hpp"
#include "term/scrollback.hpp"

namespace {

constexpr UCHAR ESC = 0x1B, ENTER = 0x0D, BACKSPACE = 0x08;
constexpr UCHAR SCAN_HOME = 0x47, SCAN_UP = 0x48, SCAN_PGUP = 0x49, SCAN_LEFT = 0x4B,
                SCAN_RIGHT = 0x4D, SCAN_END = 0x4F, SCAN_DOWN = 0x50, SCAN_PGDN = 0x51;
constexpr UCHAR NOTE_ATTR = 0x3E;  // the pop-up colour of the commands
constexpr std::size_t MAX_PATTERN = 60;
constexpr char NEW_DATA[] = "new data below";

// The view's lines are the history kept when it opened (numbers begin..end),
// then the screen's rows as they were then; top is the index of the first shown
// and live_top the one the user's terminal showed first when the view opened.
// rows of them are shown: fewer than the screen's on a short terminal.
struct View {
  bool open = false;
  unsigned long long begin = 0, end = 0;
  ScreenCells screen{};
  long long top = 0, live_top = 0;
  int rows = SCREEN_ROWS;
  int screen_rows = SCREEN_ROWS, screen_cols = SCREEN_COLS;  // the screen's size at the opening
  bool new_data = false;
  bool asking = false;  // the search question is on the bottom row
  std::string typed;    // the text being typed in the question
  std::string pattern;  // the text last searched for
  long long match_line = -1;
  int match_col = 0;
  std::string message;  // shown on the bottom row until the next key
};
View view;

long long kept_lines() {
  return static_cast<long long>(view.end - view.begin);
}

long long line_count() {
  return kept_lines() + view.screen_rows;
}

long long bottom_top() {
  return line_count() - view.rows;
}

int last_row() {
  return view.rows - 1;
}

// A page is the rows shown less one, so one line stays in sight.
int page() {
  return std::max(view.rows - 1, 1);
}

// Line i of the view; a history line dropped since the view opened (more than
// the whole history arrived meanwhile) is blank.
ScreenRow line_at(long long i) {
  const long long kept = kept_lines();
  if (i >= kept) return view.screen[static_cast<std::size_t>(i - kept)];
  ScreenRow row;
  row.fill(Cell{});
  with_screen(
      [&](ScreenModel&) { scrollback_line(view.begin + static_cast<unsigned long long>(i), row); });
  return row;
}

void put_text(ScreenRow& row, int col, const std::string& text, UCHAR attr) {
  for (std::size_t i = 0; i < text.size() && col + static_cast<int>(i) < view.screen_cols; ++i)
    row[col + static_cast<int>(i)] =
        Cell{cp437_to_unicode(static_cast<UCHAR>(text[i])), Style::pc(attr)};
}

// The position, top right: lines above the live screen's top / lines kept.
void put_position(ScreenView& shown) {
  char note[40];
  std::snprintf(note, sizeof note, "[%lld/%lld]", std::max(kept_lines() - view.top, 0LL),
                kept_lines());
  const int len = static_cast<int>(std::strlen(note));
  put_text(shown.cells[0], view.screen_cols - len, note, NOTE_ATTR);
}

// The bottom row shown, which on a short terminal is not the screen's.
void put_bottom_row(ScreenView& shown) {
  auto& row = shown.cells[last_row()];
  if (view.asking) {
    row.fill(Cell::blank(Style::pc(NOTE_ATTR)));
    put_text(row, 0, "/" + view.typed, NOTE_ATTR);
    shown.cursor_row = last_row();
    shown.cursor_col = std::min<int>(view.screen_cols - 1, 1 + static_cast<int>(view.typed.size()));
    return;
  }
  if (!view.message.empty()) {
    // The notice has the row to itself: the line under it would read as its tail.
    row.fill(Cell::blank(Style::pc(NOTE_ATTR)));
    put_text(row, 0, view.message, NOTE_ATTR);
  }
  if (view.new_data) {
    const int len = static_cast<int>(sizeof NEW_DATA - 1);
    put_text(row, view.screen_cols - len, NEW_DATA, NOTE_ATTR);
  }
}

void move_to(long long top) {
  view.top = std::clamp(top, 0LL, bottom_top());
}

// Takes the rows the user's terminal shows now (it may have been resized),
// keeping the view's top row where it is.
void take_rows_shown() {
  view.rows = std::clamp(screen_rows_shown(), 1, view.screen_rows);
  move_to(view.top);
}

void show() {
  take_rows_shown();
  ScreenView shown;
  for (int r = 0; r < view.screen_rows; ++r) {
    if (r < view.rows)
      shown.cells[r] = line_at(view.top + r);
    else
      shown.cells[r].fill(Cell{});  // below the rows shown
  }
  const long long r = view.match_line - view.top;
  if (view.match_line >= 0 && r >= 0 && r < view.rows) {
    auto& row = shown.cells[static_cast<std::size_t>(r)];
    for (std::size_t i = 0; i < view.pattern.size(); ++i) {
      Cell& c = row[static_cast<std::size_t>(view.match_col) + i];
      Style marked = c.style();
      marked.attrs ^= ATTR_INVERSE;
      c.set_style(marked);
    }
  }
  put_position(shown);
  put_bottom_row(shown);
  console_show_view(shown);
}

// The last place before column limit of line i where pattern starts, or -1.
int find_in_line(long long i, int limit) {
  const ScreenRow row = line_at(i);
  const int len = static_cast<int>(view.pattern.size());
  for (int col = std::min(limit, view.screen_cols - len + 1) - 1; col >= 0; --col) {
    int k = 0;
    while (k < len && row[col + k].ch == cp437_to_unicode(static_cast<UCHAR>(view.pattern[k]))) ++k;
    if (k == len) return col;
  }
  return -1;
}

// Searches backwards from before (line, column): the first search from the end
// of the bottom row shown, "n" from the last match.
void search_back(long long line, int col) {
  if (view.pattern.empty() || view.pattern.size() > static_cast<std::size_t>(view.screen_cols))
    return;
  for (long long i = line; i >= 0; --i, col = view.screen_cols) {
    const int at = find_in_line(i, col);
    if (at < 0) continue;
    view.match_line = i;
    view.match_col = at;
    if (i < view.top || i >= view.top + view.rows) move_to(i - view.rows / 2);
    return;
  }
  view.message = "Not found: " + view.pattern;
}

void search_again() {
  if (view.match_line >= 0)
    search_back(view.match_line, view.match_col);
  else
    search_back(view.top + last_row(), view.screen_cols);
}

void question_key(const KBDKEYINFO& key) {
  const bool extended = (key.chChar == 0 || key.chChar == 0xE0) && key.chScan != 0;
  if (extended) return;
  if (key.chChar == ESC) {
    view.asking = false;
  } else if (key.chChar == ENTER) {
    view.asking = false;
    if (view.typed.empty()) return;
    view.pattern = view.typed;
    view.match_line = -1;
    search_again();
  } else if (key.chChar == BACKSPACE) {
    if (!view.typed.empty()) view.typed.pop_back();
  } else if (key.chChar >= 0x20 && view.typed.size() < MAX_PATTERN) {
    view.typed += static_cast<char>(key.chChar);
  }
}

// A key that moves the view; false for any other.
bool move_key(const KBDKEYINFO& key) {
  if (key.chChar != 0 && key.chChar != 0xE0) return false;
  switch (key.chScan) {
    case SCAN_PGUP:
    case SCAN_SHIFT_PGUP:
      move_to(view.top - page());
      return true;
    case SCAN_PGDN:
      move_to(view.top + page());
      return true;
    case SCAN_UP:
      move_to(view.top - 1);
      return true;
    case SCAN_DOWN:
      move_to(view.top + 1);
      return true;
    case SCAN_HOME:
      move_to(0);
      return true;
    case SCAN_END:
      move_to(view.live_top);
      return true;
    case SCAN_LEFT:
    case SCAN_RIGHT:
      return true;  // the view is as wide as the screen: nothing to move
    default:
      return false;
  }
}

bool live_screen_changed() {
  bool changed = false;
  with_screen(
      [&](ScreenModel& m) { changed = scrollback_end() != view.end || m.cells() != view.screen; });
  return changed;
}

}  // namespace

void scrollback_view_open() {
  scrollback_view_close();  // one open at a time: its kept rows are released once
  view = View{};
  with_screen([](ScreenModel& m) {
    view.begin = scrollback_begin();
    view.end = scrollback_end();
    view.screen = m.cells();
    view.screen_rows = m.rows();
    view.screen_cols = m.cols();
  });
  view.open = true;
  // Opened where the user's terminal is: the rows it shows, from the one on its
  // top row. Asking for the whole screen holds a short terminal's view at the
  // screen's top while this view is open, so its first and last rows are seen.
  view.rows = std::clamp(screen_rows_shown(), 1, view.screen_rows);
  view.live_top = std::min(kept_lines() + screen_top_row_shown(), bottom_top());
  view.top = view.live_top;
  screen_keep_rows_shown(0, view.screen_rows - 1);
  show();
}

bool scrollback_view_key(const KBDKEYINFO& key) {
  if (!view.open) return false;
  view.message.clear();
  if (view.asking) {
    question_key(key);
  } else if (!move_key(key)) {
    if (key.chChar == '/') {
      view.asking = true;
      view.typed.clear();
    } else if (key.chChar == 'n') {
      search_again();
    } else {
      scrollback_view_close();
      return false;
    }
  }
  show();
  return true;
}

void scrollback_view_poll() {
  if (!view.open) return;
  const bool resized = screen_rows_shown() != view.rows;
  const bool news = !view.new_data && live_screen_changed();
  if (!resized && !news) return;
  view.new_data = view.new_data || news;
  show();
}

void scrollback_view_close() {
  if (!view.open) return;
  view.open = false;
  screen_release_rows_shown();
  console_end_view();
}

void scrollback_command(bool page_up) {
  scrollback_view_open();
  if (page_up) {
    move_to(view.top - page());
    show();
  }
  for (;;) {
    const std::optional<KBDKEYINFO> key = read_key(KeyWait::no_wait);
    if (!key) {
      scrollback_view_poll();
      sleep_for(VIEW_POLL);
      continue;
    }
    if (!scrollback_view_key(*key)) return;
  }
  scrollback_view_close();
}
