#include "platform/vio.hpp"

#include <mutex>
#include <vector>

#include "platform/backend.hpp"
#include "platform/dos_kernel.hpp"

namespace {

std::mutex screen_mu;

ScreenModel& model() {
  static ScreenModel* m = [] {
    auto* s = new ScreenModel;  // lives for the process: threads may draw until its end
    s->on_bell = [] { backend().bell(); };
    s->on_reply = [](const char* text, std::size_t n) {
      for (std::size_t i = 0; i < n; ++i) backend().key_push(static_cast<UCHAR>(text[i]), 0);
    };
    return s;
  }();
  return *m;
}

// Teletype bytes taken but not yet applied to the model. While the terminal
// console runs, a teletype write only queues its bytes, under a lock of its own
// that nobody holds for long, and the console thread applies them; every other
// access applies the queue first, under screen_mu, so nobody can tell. Lock
// order: screen_mu, then queue_mu.
std::mutex queue_mu;
std::vector<UCHAR> queued;  // guarded by queue_mu
unsigned long long queued_total = 0;
constexpr std::size_t QUEUE_LIMIT = std::size_t{1} << 19;

// With screen_mu held: takes up to max_bytes of the queue into the model.
// Returns true while more remain.
bool apply_queued(std::size_t max_bytes) {
  static std::vector<UCHAR> taking;  // guarded by screen_mu
  {
    std::lock_guard<std::mutex> q(queue_mu);
    if (queued.empty()) return false;
    if (queued.size() <= max_bytes) {
      taking.swap(queued);
    } else {
      taking.assign(queued.begin(), queued.begin() + static_cast<std::ptrdiff_t>(max_bytes));
      queued.erase(queued.begin(), queued.begin() + static_cast<std::ptrdiff_t>(max_bytes));
    }
  }
  model().write_tty(taking.data(), taking.size());
  taking.clear();
  std::lock_guard<std::mutex> q(queue_mu);
  return !queued.empty();
}

ScreenModel& current() {
  while (apply_queued(QUEUE_LIMIT)) {
  }
  return model();
}

template <class F>
USHORT change(F f) {
  {
    std::lock_guard<std::mutex> g(screen_mu);
    f(current());
  }
  backend().screen_changed();
  return NO_ERROR;
}

const UCHAR* u(const char* p) {
  return reinterpret_cast<const UCHAR*>(p);
}

}  // namespace

USHORT KbdCharIn(KBDKEYINFO* key, USHORT wait, USHORT /*kbd_handle*/) {
  ParkOnExit park;
  return backend().key_in(key, wait == IO_WAIT);
}

USHORT KbdFlushBuffer(USHORT /*kbd_handle*/) {
  backend().key_flush();
  return NO_ERROR;
}

USHORT VioWrtTTY(const char* text, USHORT length, USHORT) {
  ParkOnExit park;
  if (!backend().defer_teletype()) {
    return change([&](ScreenModel& m) { m.write_tty(u(text), length); });
  }
  bool full;
  {
    std::lock_guard<std::mutex> q(queue_mu);
    full = queued.size() + length > QUEUE_LIMIT;
    if (!full) {
      queued.insert(queued.end(), u(text), u(text) + length);
      queued_total += length;
    }
  }
  if (full) {
    // The console is behind: this writer applies what is queued, then its own.
    return change([&](ScreenModel& m) { m.write_tty(u(text), length); });
  }
  backend().screen_changed();
  return NO_ERROR;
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

USHORT VioReadCellStr(UCHAR* buffer, USHORT* length, USHORT row, USHORT col, USHORT) {
  Cell cells[SCREEN_COLS];
  int k;
  {
    std::lock_guard<std::mutex> g(screen_mu);
    k = current().read_cells(cells, *length / 2, row, col);
  }
  for (int i = 0; i < k; ++i) buffer[2 * i] = cells[i].ch, buffer[2 * i + 1] = cells[i].attr;
  *length = static_cast<USHORT>(2 * k);
  return NO_ERROR;
}

USHORT VioWrtCellStr(const UCHAR* buffer, USHORT length, USHORT row, USHORT col, USHORT) {
  Cell cells[SCREEN_COLS];
  const int n = std::min<int>(length / 2, SCREEN_COLS);
  for (int i = 0; i < n; ++i) cells[i] = Cell{buffer[2 * i], buffer[2 * i + 1]};
  return change([&](ScreenModel& m) { m.write_cells(cells, n, row, col); });
}

USHORT VioGetCurPos(USHORT* row, USHORT* col, USHORT) {
  std::lock_guard<std::mutex> g(screen_mu);
  ScreenModel& m = current();
  *row = static_cast<USHORT>(m.cursor_row());
  *col = static_cast<USHORT>(m.cursor_col());
  return NO_ERROR;
}

USHORT VioSetCurPos(USHORT row, USHORT col, USHORT) {
  return change([&](ScreenModel& m) { m.set_cursor(row, col); });
}

USHORT VioGetCurType(VIOCURSORINFO* shape, USHORT) {
  std::lock_guard<std::mutex> g(screen_mu);
  *shape = current().cursor_shape();
  return NO_ERROR;
}

USHORT VioSetCurType(const VIOCURSORINFO* shape, USHORT) {
  return change([&](ScreenModel& m) { m.set_cursor_shape(*shape); });
}

void with_screen(const std::function<void(ScreenModel&)>& fn) {
  std::lock_guard<std::mutex> g(screen_mu);
  fn(current());
}

bool screen_apply_queued(std::size_t max_bytes) {
  std::lock_guard<std::mutex> g(screen_mu);
  return apply_queued(max_bytes);
}

unsigned long long screen_activity() {
  std::lock_guard<std::mutex> g(screen_mu);
  std::lock_guard<std::mutex> q(queue_mu);
  return model().generation() + queued_total;
}

void screen_reset() {
  change([](ScreenModel& m) { m.reset(); });
}
