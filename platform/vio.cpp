/*
 * Turns screen calls into operations on one shared screen model, reached through with_screen,
 * which holds the screen lock while the operation runs. Calls that alter the model go through
 * change, which then tells the backend that there is something to draw; calls that only read use
 * with_screen alone. Teletype text is the exception: a backend may have it queued and applied
 * later. The status line goes straight to the backend, and questions about visible rows go to the
 * row view, both without touching the model. A file-level initializer connects the model's bell
 * and its answers to the host.
 */
#include "platform/vio.hpp"

#include <atomic>

#include "platform/seam/backend.hpp"
#include "platform/seam/thread_state.hpp"
#include "term/view_rows.hpp"

namespace {

void ring_bell() {
  backend().bell();
}

// Atomic because the thread applying received text may read it while another sets it; null means
// answers are dropped.
std::atomic<void (*)(const char*, std::size_t)> reply_sink{nullptr};

// Answers to the host never go through the keyboard: a command reading keys would
// take them for the user's.
void pass_reply(const char* text, std::size_t n) {
  // Loaded once, so the pointer tested is the pointer called even if the sink is replaced in
  // between.
  if (auto sink = reply_sink.load()) sink(text, n);
}

// The bell goes to whichever backend is installed when it rings; installed before
// main runs, since every screen call comes after.
const bool hooks_set = (set_screen_hooks(ring_bell, pass_reply), true);

// Runs f on the model, then notifies the backend once with_screen has returned, so the backend is
// told of a finished change. The result is NO_ERROR whatever f did: a write cut short or ignored
// by the model is not reported.
template <class F>
USHORT change(F f) {
  with_screen([&](ScreenModel& m) { f(m); });
  backend().screen_changed();
  return NO_ERROR;
}

const UCHAR* u(const char* p) {
  return reinterpret_cast<const UCHAR*>(p);
}

}  // namespace

USHORT VioWrtTTY(const char* text, USHORT length, USHORT) {
  StopPoints stop;
  if (!backend().defer_teletype()) {
    return change([&](ScreenModel& m) { m.write_tty(u(text), length); });
  }
  // A false result means the text was not queued, so it must be written here or it would be lost.
  if (!screen_queue_tty(u(text), length)) {
    // The console is behind: this writer applies what is queued, then its own.
    return change([&](ScreenModel& m) { m.write_tty(u(text), length); });
  }
  // A byte on an idle line (a typed key's echo) is drawn by this thread at once,
  // with no hand-off to the console thread; a burst keeps its paced drawing.
  if (backend().draw_now_if_idle()) return NO_ERROR;
  // Reached only when the text is queued but was not drawn here; the backend still has to be told.
  backend().screen_changed();
  return NO_ERROR;
}

// Bypasses the teletype queue even when the backend defers, so the text is in the model on return.
USHORT screen_write_own_text(const char* text, USHORT length) {
  StopPoints stop;
  return change([&](ScreenModel& m) { m.write_own_text(u(text), length); });
}

USHORT VioWrtCharStr(const char* text, USHORT length, USHORT row, USHORT col, USHORT) {
  return change([&](ScreenModel& m) { m.write_chars(u(text), length, row, col); });
}

USHORT VioWrtCharStrAtt(const char* text, USHORT length, USHORT row, USHORT col, const UCHAR* attr,
                        USHORT) {
  return change([&](ScreenModel& m) { m.write_chars_attr(u(text), length, row, col, *attr); });
}

USHORT VioWrtNCell(const UCHAR* cell, USHORT count, USHORT row, USHORT col, USHORT) {
  return change([&](ScreenModel& m) { m.write_n_cell(Cell{cell[0], cell[1]}, count, row, col); });
}

// An odd length loses its last byte: 7 asks for 3 cells, and if the row yields only 2, *length
// comes back as 4.
USHORT VioReadCellStr(UCHAR* buffer, USHORT* length, USHORT row, USHORT col, USHORT) {
  Cell cells[SCREEN_COLS];
  int k = 0;
  with_screen([&](ScreenModel& m) { k = m.read_cells(cells, *length / 2, row, col); });
  for (int i = 0; i < k; ++i) buffer[2 * i] = cells[i].ch, buffer[2 * i + 1] = cells[i].attr;
  *length = static_cast<USHORT>(2 * k);
  return NO_ERROR;
}

USHORT VioWrtCellStr(const UCHAR* buffer, USHORT length, USHORT row, USHORT col, USHORT) {
  Cell cells[SCREEN_COLS];
  // Bounds the copy to the local array of one row: 200 bytes would be 100 cells, cut to
  // SCREEN_COLS (80).
  const int n = std::min<int>(length / 2, SCREEN_COLS);
  for (int i = 0; i < n; ++i) cells[i] = Cell{buffer[2 * i], buffer[2 * i + 1]};
  return change([&](ScreenModel& m) { m.write_cells(cells, n, row, col); });
}

USHORT VioGetCurPos(USHORT* row, USHORT* col, USHORT) {
  // Row and column are read under one hold of the lock, so they belong to the same moment.
  with_screen([&](ScreenModel& m) {
    *row = static_cast<USHORT>(m.cursor_row());
    *col = static_cast<USHORT>(m.cursor_col());
  });
  return NO_ERROR;
}

USHORT VioSetCurPos(USHORT row, USHORT col, USHORT) {
  return change([&](ScreenModel& m) { m.set_cursor(row, col); });
}

USHORT VioGetCurType(VIOCURSORINFO* shape, USHORT) {
  with_screen([&](ScreenModel& m) { *shape = m.cursor_shape(); });
  return NO_ERROR;
}

USHORT VioSetCurType(const VIOCURSORINFO* shape, USHORT) {
  return change([&](ScreenModel& m) { m.set_cursor_shape(*shape); });
}

USHORT set_status_line(const char* text) {
  backend().set_status_line(text);
  return NO_ERROR;
}

bool status_line_shown() {
  return backend().status_line_shown();
}

USHORT status_line_over_screen(bool on) {
  backend().set_status_over_screen(on);
  return NO_ERROR;
}

// Both steps share one hold of the lock, so no other thread's operation can fall between closing
// the layer and the reset.
void screen_reset() {
  change([](ScreenModel& m) {
    m.close_layer();
    m.reset();
  });
}

void screen_open_layer() {
  change([](ScreenModel& m) { m.open_layer(); });
}

void screen_close_layer() {
  change([](ScreenModel& m) { m.close_layer(); });
}

void set_reply_sink(void (*sink)(const char* text, std::size_t n)) {
  reply_sink = sink;
}

// Read together, so the wrap flag matches the position; it is given as 1 or 0, while
// VioSetCurState takes any nonzero value as set.
USHORT VioGetCurState(USHORT* row, USHORT* col, USHORT* wrap_pending, USHORT) {
  with_screen([&](ScreenModel& m) {
    *row = static_cast<USHORT>(m.cursor_row());
    *col = static_cast<USHORT>(m.cursor_col());
    *wrap_pending = m.wrap_pending() ? 1 : 0;
  });
  return NO_ERROR;
}

USHORT VioSetCurState(USHORT row, USHORT col, USHORT wrap_pending, USHORT) {
  return change([&](ScreenModel& m) { m.set_cursor_state(row, col, wrap_pending != 0); });
}

USHORT VioSetEditCursor(USHORT on, USHORT) {
  return change([&](ScreenModel& m) { m.set_cursor_for_editing(on != 0); });
}

void screen_set_utf8(bool on) {
  change([&](ScreenModel& m) { m.set_utf8(on); });
}

bool screen_cursor_keys_application() {
  bool on = false;
  with_screen([&](ScreenModel& m) { on = m.cursor_keys_application(); });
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

bool screen_keypad_application() {
  bool on = false;
  with_screen([&](ScreenModel& m) { on = m.keypad_application(); });
  return on;
}

USHORT screen_in_use() {
  USHORT screen = MAIN_SCREEN;
  with_screen([&](ScreenModel& m) { screen = static_cast<USHORT>(m.screen_in_use()); });
  return screen;
}

// Cells are unpacked and limited to one row as in VioWrtCellStr, but the target screen is named by
// the caller.
USHORT screen_write_cells_on(USHORT screen, const UCHAR* buffer, USHORT length, USHORT row,
                             USHORT col) {
  Cell cells[SCREEN_COLS];
  const int n = std::min<int>(length / 2, SCREEN_COLS);
  for (int i = 0; i < n; ++i) cells[i] = Cell{buffer[2 * i], buffer[2 * i + 1]};
  return change([&](ScreenModel& m) { m.write_cells_on(screen, cells, n, row, col); });
}

USHORT screen_set_cursor_on(USHORT screen, USHORT row, USHORT col, USHORT wrap_pending) {
  return change(
      [&](ScreenModel& m) { m.set_cursor_state_on(screen, row, col, wrap_pending != 0); });
}
