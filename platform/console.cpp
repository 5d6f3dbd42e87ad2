/*
 * Gives the rest of the program free functions over the shared ScreenModel and the installed
 * backend. Changes run under with_screen and are then announced to the backend, while queries copy
 * what they need out under the same lock. Received text may instead be queued for the backend to
 * draw later. The status line goes directly to the backend, and the rows a short terminal shows
 * are kept by the view_rows functions, outside the model.
 */
#include "platform/console.hpp"

#include <algorithm>
#include <atomic>

#include "platform/linux/char_width.hpp"
#include "platform/seam/backend.hpp"
#include "platform/seam/thread_state.hpp"
#include "term/screen_state.hpp"
#include "term/view_rows.hpp"

namespace {

void ring_bell() {
  backend().bell();
}

// Atomic, because the sink is set on one thread and loaded on whichever thread applies received
// text.
std::atomic<void (*)(const char*, std::size_t)> reply_sink{nullptr};

// Answers to the host never go through the keyboard: a command reading keys would
// take them for the user's.
void pass_reply(const char* text, std::size_t n) {
  // Loaded once, so the pointer tested is the one called even if the sink is replaced meanwhile.
  // With no sink the answer is dropped.
  if (auto sink = reply_sink.load()) sink(text, n);
}

// The bell goes to whichever backend is installed when it rings; installed before
// main runs, since every screen call comes after. The widths are the host's, so
// the screen agrees with the programs that run there.
const bool hooks_set =
    (set_screen_hooks(ring_bell, pass_reply), set_char_width(host_char_width), true);

// Every direct change to the model goes through here. The backend is told only after with_screen
// has returned, so the notice is not sent from inside the locked step; a change made with
// with_screen alone would not be announced.
template <class F>
void change(F f) {
  with_screen([&](ScreenModel& m) { f(m); });
  backend().screen_changed();
}

const UCHAR* u(const char* p) {
  return reinterpret_cast<const UCHAR*>(p);
}

int length(std::string_view text) {
  // The minimum is taken as size_t before the cast, so an enormous length cannot become a negative
  // count.
  return static_cast<int>(std::min<std::size_t>(text.size(), SCREEN_COLS));
}

}  // namespace

void console_tty(std::string_view text) {
  StopPoints stop;
  const auto* bytes = u(text.data());
  // A backend that does not defer teletype output gets the text applied to the model before this
  // returns.
  if (!backend().defer_teletype()) {
    change([&](ScreenModel& m) { m.write_tty(bytes, text.size()); });
    return;
  }
  // The queue takes the text without changing the model here; false means it was not accepted, and
  // the text must be written directly or it would be lost.
  if (!screen_queue_tty(bytes, text.size())) {
    // The console is behind: this writer applies what is queued, then its own.
    change([&](ScreenModel& m) { m.write_tty(bytes, text.size()); });
    return;
  }
  // A byte on an idle line (a typed key's echo) is drawn by this thread at once,
  // with no hand-off to the console thread; a burst keeps its paced drawing.
  if (backend().draw_now_if_idle()) return;
  // Reached when the text is queued but was not drawn here, so the backend has to be told that
  // there is something to show.
  backend().screen_changed();
}

void console_own_text(std::string_view text) {
  StopPoints stop;
  // Written directly rather than queued, since the queue carries host bytes for the ordinary
  // parser state.
  change([&](ScreenModel& m) { m.write_own_text(u(text.data()), text.size()); });
}

void console_write_chars(int row, int col, std::string_view text) {
  change([&](ScreenModel& m) { m.write_chars(u(text.data()), length(text), row, col); });
}

void console_write_text(int row, int col, std::string_view text, Style style) {
  change(
      [&](ScreenModel& m) { m.write_chars_styled(u(text.data()), length(text), row, col, style); });
}

void console_fill(int row, int col, Cell cell, int count) {
  change([&](ScreenModel& m) { m.write_n_cell(cell, count, row, col); });
}

int console_read_cells(int row, int col, std::span<Cell> out) {
  int k = 0;
  const int n = static_cast<int>(std::min<std::size_t>(out.size(), SCREEN_COLS));
  // The model may read fewer than n cells, so its own count is returned; cells of out beyond it
  // are left as they were.
  with_screen([&](ScreenModel& m) { k = m.read_cells(out.data(), n, row, col); });
  return k;
}

void console_write_cells(int row, int col, std::span<const Cell> cells) {
  const int n = static_cast<int>(std::min<std::size_t>(cells.size(), SCREEN_COLS));
  change([&](ScreenModel& m) { m.write_cells(cells.data(), n, row, col); });
}

CursorState console_cursor() {
  CursorState s;
  with_screen([&](ScreenModel& m) {
    // All three are read under one lock, so the position and the pending wrap belong to the same
    // moment.
    s = CursorState{m.cursor_row(), m.cursor_col(), m.wrap_pending()};
  });
  return s;
}

void console_set_cursor(int row, int col) {
  change([&](ScreenModel& m) { m.set_cursor(row, col); });
}

void console_set_cursor_state(CursorState s) {
  change([&](ScreenModel& m) { m.set_cursor_state(s.row, s.col, s.wrap_pending); });
}

CursorShape console_cursor_shape() {
  CursorShape shape;
  with_screen([&](ScreenModel& m) { shape = m.cursor_shape(); });
  return shape;
}

void console_set_cursor_shape(CursorShape shape) {
  change([&](ScreenModel& m) { m.set_cursor_shape(shape); });
}

void console_edit_cursor(bool on) {
  change([&](ScreenModel& m) { m.set_cursor_for_editing(on); });
}

int screen_in_use() {
  int screen = MAIN_SCREEN;
  with_screen([&](ScreenModel& m) { screen = m.screen_in_use(); });
  return screen;
}

void screen_write_cells_on(int screen, int row, int col, std::span<const Cell> cells) {
  const int n = static_cast<int>(std::min<std::size_t>(cells.size(), SCREEN_COLS));
  // The screen is named by the caller, so cells can be given back to the screen they came from
  // even if the host has switched since.
  change([&](ScreenModel& m) { m.write_cells_on(screen, cells.data(), n, row, col); });
}

void screen_set_cursor_on(int screen, CursorState s) {
  change([&](ScreenModel& m) { m.set_cursor_state_on(screen, s.row, s.col, s.wrap_pending); });
}

void screen_open_layer() {
  change([](ScreenModel& m) { m.open_layer(); });
}

void screen_close_layer() {
  change([](ScreenModel& m) { m.close_layer(); });
}

void set_status_line(const char* text) {
  backend().set_status_line(text);
}

bool status_line_shown() {
  return backend().status_line_shown();
}

void status_line_over_screen(bool on) {
  backend().set_status_over_screen(on);
}

void set_reply_sink(void (*sink)(const char* text, std::size_t n)) {
  reply_sink = sink;
}

void screen_set_utf8(bool on) {
  change([&](ScreenModel& m) { m.set_utf8(on); });
}

void console_set_screen_size(ScreenSize size) {
  // Recorded for both kinds of size, before the early return: when following the terminal, this is
  // all that is done here.
  screen_size_set_wanted(size);
  if (size.follow_terminal) return;
  change([&](ScreenModel& m) { m.resize(size.rows, size.cols); });
  // The view is set to match the model, with all rows shown. For 132x50 the model gets 50 rows and
  // 132 columns, and both view calls get 50.
  view_rows_set_screen(size.rows);
  view_rows_set_shown(size.rows);
}

int screen_rows() {
  int rows = 0;
  with_screen([&](ScreenModel& m) { rows = m.rows(); });
  return rows;
}

int screen_cols() {
  int cols = 0;
  with_screen([&](ScreenModel& m) { cols = m.cols(); });
  return cols;
}

bool screen_cursor_keys_application() {
  bool on = false;
  with_screen([&](ScreenModel& m) { on = m.cursor_keys_application(); });
  return on;
}

bool screen_keypad_application() {
  bool on = false;
  with_screen([&](ScreenModel& m) { on = m.keypad_application(); });
  return on;
}

int screen_rows_shown() {
  return view_rows_shown();
}

int screen_top_row_shown() {
  return view_rows_top();
}

void screen_keep_rows_shown(int top, int bottom) {
  view_rows_keep(top, bottom);
}

void screen_release_rows_shown() {
  view_rows_release();
}

void screen_reset() {
  // Closing the layer and resetting happen in one locked step, so no other thread can draw between
  // them. The layer goes first, so the reset does not leave a window open over the blank screen.
  change([](ScreenModel& m) {
    m.close_layer();
    m.reset();
  });
}
