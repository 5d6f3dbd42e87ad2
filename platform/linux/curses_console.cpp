#include "platform/linux/curses_console.hpp"

#include <fcntl.h>
#include <langinfo.h>
#include <poll.h>
#include <sys/eventfd.h>
#include <sys/ioctl.h>

#include <algorithm>
#include <clocale>
#include <cstdint>
#include <cstdlib>
#include <system_error>
#include <type_traits>
#include <utility>

#include "platform/linux/console_cells.hpp"
#include "platform/linux/console_keys.hpp"
#include "platform/linux/console_signals.hpp"
#include "platform/linux/console_state.hpp"
#include "platform/linux/console_status.hpp"
#include "platform/linux/draw_pacing.hpp"
#include "platform/linux/linux_backend.hpp"
#include "platform/linux/linux_port.hpp"
#include "platform/seam/thread_state.hpp"
#include "term/screen_view.hpp"
#include "term/view_rows.hpp"

namespace {

using namespace console_parts;

constexpr std::size_t APPLY_SLICE = 16384;
// draw compares rows as bytes.
static_assert(std::has_unique_object_representations_v<Cell>);

Console* console = nullptr;

void wake() {
  Console* c = console;
  if (!c || c->wake_pending.exchange(true)) return;
  const std::uint64_t one = 1;
  (void)!::write(c->wake_fd, &one, sizeof one);
}

void on_changed() {
  if (console) console->pending_draw = true;
  wake();
}

void on_bell() {
  if (console) console->bell_pending = true;
  wake();
}

// The terminal type to try before TERM: xterm-direct where COLORTERM says
// truecolor (or 24bit) and TERM is an xterm one without direct colour; "" for
// TERM itself. Where the host has no such type, newterm refuses it and TERM is
// taken.
std::string direct_colour_type() {
  const char* colorterm = std::getenv("COLORTERM");
  const char* term = std::getenv("TERM");
  if (colorterm == nullptr || term == nullptr) return {};
  if (std::strcmp(colorterm, "truecolor") != 0 && std::strcmp(colorterm, "24bit") != 0) return {};
  if (std::strncmp(term, "xterm", 5) != 0 || std::strstr(term, "direct") != nullptr) return {};
  return "xterm-direct";
}

// The backend's key hooks are plain functions: these find the console for them.
bool read_console_keys(KeyRead how) {
  Console* c = console;
  return c && read_keys(*c, how);
}

void wake_console_key_reader() {
  Console* c = console;
  if (c) wake_key_reader(*c);
}

bool console_key_wait_fds(std::array<int, 2>& fds) {
  Console* c = console;
  return c && key_wait_fds(*c, fds);
}

void take_snapshot(Snapshot& s) {
  const auto copy = [&s](int rows, int cols, const auto& row_of) {
    s.screen_rows = rows, s.screen_cols = cols;
    s.cells.resize(static_cast<std::size_t>(rows) * static_cast<std::size_t>(cols));
    for (int r = 0; r < rows; ++r) {
      const Cell* from = row_of(r);
      std::copy(from, from + cols, s.cells.begin() + static_cast<std::ptrdiff_t>(r) * cols);
    }
  };
  with_screen([&](ScreenModel& m) {
    copy(m.rows(), m.cols(), [&m](int r) { return m.row_cells(r).data(); });
    s.row = m.cursor_row();
    s.col = m.cursor_col();
    s.shape = m.cursor_shape();
    s.cursor_visible = m.cursor_shown();
  });
  // An open view (the scrollback) is drawn in place of the model, which goes on
  // taking what arrives underneath.
  ScreenView view;
  if (screen_view_get(&view)) {
    copy(s.screen_rows, s.screen_cols, [&view](int r) { return view.cells[r].data(); });
    s.cursor_visible = view.cursor_row >= 0;
    s.row = std::max(view.cursor_row, 0);
    s.col = view.cursor_col;
  }
}

// Before each refresh ncurses looks whether one clear-to-end-of-screen would
// serve the rows at the bottom: it compares every blank bottom row of both its
// screens cell by cell, which on a near-empty screen, or below the status line
// of a tall terminal, is most of what an echo's refresh costs. It looks only
// where the terminal's last cell is a blank it may clear with, so that cell,
// when blank, is given A_PROTECT: nothing shows it on a terminal without the
// "prot" capability (the only ones this is done for).
void mark_last_cell(const Console& c) {
  if (!c.mark_last_cell || c.rows <= 0 || c.cols <= 0) return;
  cchar_t cc;
  if (mvin_wch(c.rows - 1, c.cols - 1, &cc) == ERR) return;
  wchar_t w[CCHARW_MAX + 1] = {};
  attr_t a = 0;
  short pair = 0;
  if (getcchar(&cc, w, &a, &pair, nullptr) == ERR) return;
  if (w[0] != L' ' || w[1] != 0 || (a & A_PROTECT)) return;
  mvchgat(c.rows - 1, c.cols - 1, 1, (a & ~A_COLOR) | A_PROTECT, pair, nullptr);
}

// A terminal of 24 rows (and 80 columns or more) shows 24 of the 25 rows, from
// first_row on; the view follows the cursor and moves to an open window.
bool short_terminal(const Console& c) {
  return c.rows == c.screen_rows - 1 && c.cols >= c.screen_cols;
}

// A typed key's echo on an idle line: the one cell that changed holds a
// printable ASCII character in the terminal's own colours, at the cursor, which
// moves one place right, and nothing else is to be drawn. ncurses takes some
// 10 000 instructions to work out that this needs one byte, which a thread just
// woken runs slowly (tens of microseconds), and a thread that stays busy after
// its write also holds back the kernel's work that passes the byte on. So the
// byte goes to the terminal at once and the thread goes back to its wait;
// ncurses is brought up to date before it next draws (catch_up), with its output
// sent to /dev/null: after each refresh the terminal's attributes are the normal
// ones and its cursor where ncurses put it, so its own output would have been
// these bytes. False, with nothing done, for anything else.
bool echo_at_once(Console& c, const Snapshot& now) {
  const Snapshot& was = c.drawn;
  if (c.full_redraw || c.null_fd < 0 || c.first_row != 0 || c.over_row >= 0) return false;
  if (c.rows < c.screen_rows || c.cols < c.screen_cols) return false;
  if (now.screen_rows != was.screen_rows || now.screen_cols != was.screen_cols) return false;
  if (!now.cursor_visible || !was.cursor_visible || now.row != was.row || now.col != was.col + 1 ||
      now.col >= now.screen_cols || !(now.shape == was.shape))
    return false;
  for (int r = 0; r < now.screen_rows; ++r) {
    if (r == now.row) continue;
    if (!now.same_row(was, r)) return false;
  }
  const Cell* line = now.line(now.row);
  const Cell* before = was.line(now.row);
  for (int col = 0; col < now.screen_cols; ++col)
    if (col != was.col && !(line[col] == before[col])) return false;
  const Cell cell = line[was.col];
  if (cell == before[was.col] || cell.ch <= 0x20 || cell.ch >= 0x7F || cell.style_id != PLAIN_STYLE)
    return false;
  if (c.rows > c.screen_rows && linux_backend().status_generation() != c.status_drawn) return false;
  const char byte = static_cast<char>(cell.ch);
  if (::write(::fileno(c.out), &byte, 1) != 1) return false;  // a full terminal: ncurses draws it
  draw_cell(c, was.row, was.col, cell);
  move(now.row, now.col);
  c.ncurses_behind = true;
  c.drawn = now;
  ++c.updates;
  return true;
}

// Brings ncurses to what echo_at_once wrote, its output going to /dev/null.
void catch_up(Console& c) {
  if (!c.ncurses_behind) return;
  c.ncurses_behind = false;
  const int ofd = ::fileno(c.out);
  if (::dup2(c.null_fd, ofd) < 0) {
    clearok(curscr, TRUE);  // ncurses would write the bytes a second time: all afresh
    c.full_redraw = true;
    return;
  }
  refresh();
  (void)::dup2(c.out_copy, ofd);
}

void draw(Console& c) {
  // Cleared before the snapshot: a change after it wakes the thread again.
  c.wake_pending = false;
  c.pending_draw = false;
  Snapshot now;
  take_snapshot(now);
  if (now.screen_rows != c.screen_rows || now.screen_cols != c.screen_cols ||
      now.screen_rows != c.drawn.screen_rows || now.screen_cols != c.drawn.screen_cols) {
    c.screen_rows = now.screen_rows, c.screen_cols = now.screen_cols;
    c.full_redraw = true;
  }
  if (echo_at_once(c, now)) return;
  catch_up(c);
  const int sr = now.screen_rows, sc = now.screen_cols;
  const bool viewed = short_terminal(c);
  const bool small = !viewed && (c.rows < sr || c.cols < sc);
  const int show_rows = std::min(sr, small ? std::max(c.rows - 1, 0) : c.rows);
  const int show_cols = std::min(sc, c.cols);
  const int first =
      viewed ? view_rows_first(c.first_row, show_rows, now.cursor_visible ? now.row : -1) : 0;
  if (first != c.first_row) {
    c.first_row = first;
    c.full_redraw = true;
  }
  view_rows_set_top(first);
  if (c.full_redraw) {
    erase();
    if (small && c.rows > 0) {
      char note[96];
      std::snprintf(note, sizeof note, "Larkpin needs at least %dx%d; this terminal is %dx%d", sc,
                    sr - 1, c.cols, c.rows);
      attron(A_REVERSE);
      mvaddnstr(c.rows - 1, 0, note, c.cols);
      attroff(A_REVERSE);
    }
  }
  const int over_row = status_over_row(c, show_rows, now.row - first);
  // The row the status line covered until now gets the screen's cells back.
  const int given_back = c.over_row != over_row ? c.over_row : -1;
  c.over_row = over_row;
  for (int r = 0; r < show_rows; ++r) {
    const int m = r + first;  // the screen's row
    const bool whole = c.full_redraw || r == given_back;
    // An echo changes one cell: the other rows are passed over a row at a time.
    if (!whole && now.same_row(c.drawn, m)) continue;
    const Cell* line = now.line(m);
    const Cell* before = whole ? nullptr : c.drawn.line(m);
    for (int col = 0; col < show_cols; ++col) {
      if (whole || !(line[col] == before[col])) draw_cell(c, r, col, line[col]);
    }
  }
  draw_status(c, over_row);
  mark_last_cell(c);
  const int cursor_row = now.row - first;
  const bool hidden = !now.cursor_visible || now.shape.hidden || cursor_row < 0 ||
                      cursor_row >= show_rows || now.col >= show_cols;
  if (hidden) {
    curs_set(0);
  } else {
    // A shape that fills the upper half of the cell or more is a block.
    curs_set(now.shape.top <= (now.shape.bottom + 1) / 2 ? 2 : 1);
    move(cursor_row, now.col);
  }
  refresh();
  c.drawn = std::move(now);
  c.full_redraw = false;
  ++c.updates;
}

void resize(Console& c) {
  catch_up(c);  // before the size changes under the screens it compares
  struct winsize ws {};
  if (::ioctl(c.out_fd, TIOCGWINSZ, &ws) == 0 && ws.ws_row > 0 && ws.ws_col > 0) {
    resizeterm(ws.ws_row, ws.ws_col);
  }
  c.rows = LINES;
  c.cols = COLS;
  // A screen that follows the terminal takes its new size, the row below it
  // left for the status line.
  if (screen_size_wanted().follow_terminal && c.rows > 0 && c.cols > 0) {
    const ScreenSize size = screen_size_for_terminal(c.rows, c.cols);
    with_screen([&](ScreenModel& m) { m.resize(size.rows, size.cols); });
  }
  with_screen([&](ScreenModel& m) { c.screen_rows = m.rows(), c.screen_cols = m.cols(); });
  linux_backend().status_row = c.rows > c.screen_rows && c.cols > 0;
  view_rows_set_screen(c.screen_rows);
  view_rows_set_shown(short_terminal(c) ? c.screen_rows - 1 : c.screen_rows);
  c.full_redraw = true;
  clearok(stdscr, TRUE);
}

// The first change after a quiet spell is drawn by its writer (see
// draw_now_if_idle); one that comes within IDLE_MS of a draw, or while the
// console thread has changes undrawn or is drawing, is left to its pacing.
bool draw_if_idle() {
  Console* c = console;
  if (!c || c->pending_draw || now_ms() - c->last_draw < IDLE_MS) return false;
  std::unique_lock<std::mutex> lk(c->draw_mu, std::try_to_lock);
  if (!lk.owns_lock() || !c->open || c->stop) return false;
  while (screen_apply_queued(APPLY_SLICE)) {
  }
  draw(*c);
  c->last_draw = now_ms();
  return true;
}

// While changes are undrawn, wake_pending stays set, so writers do not wake this
// thread once per write; during a burst it looks at the model's generation
// instead, every QUIET_MS, and draws when it has stopped moving or MAX_LAG_MS
// have passed.
void run(Console& c) {
  long first_undrawn = -1, last_change = -1;
  unsigned long long seen = 0;
  {
    std::lock_guard<std::mutex> g(c.draw_mu);
    draw(c);
    c.last_draw = now_ms();
  }
  while (!c.stop) {
    const long now = now_ms();
    const long last_draw = c.last_draw;
    long timeout = -1;
    if (c.pending_draw) {
      if (first_undrawn < 0) first_undrawn = last_change = now;
      timeout = std::max(0L, draw_due(first_undrawn, last_change, last_draw) - now);
    }
    // The terminal is read by the thread that wants a key (read_keys); this one
    // only hears of a terminal that has gone, whose hang-up poll reports anyway.
    struct pollfd fds[3] = {
        {c.wake_fd, POLLIN, 0}, {c.winch_pipe[0], POLLIN, 0}, {c.hung_up ? -1 : c.in_fd, 0, 0}};
    const int rc = ::poll(fds, 3, static_cast<int>(timeout));
    if (rc < 0 && errno != EINTR) break;
    const long t = now_ms();
    std::unique_lock<std::mutex> drawing(c.draw_mu);
    if (fds[0].revents & POLLIN) {
      std::uint64_t v;
      (void)!::read(c.wake_fd, &v, sizeof v);
      // A wake-up without a change (a bell) must not leave writers thinking this
      // thread will look anyway; with a change due, it will, so they need not.
      c.wake_pending = false;
      if (c.pending_draw) c.wake_pending = true;
    }
    if (fds[1].revents & POLLIN) {
      char b[16];
      (void)!::read(c.winch_pipe[0], b, sizeof b);
      resize(c);
      c.pending_draw = true;
    }
    if (fds[2].revents & (POLLHUP | POLLERR | POLLNVAL)) hang_up(c);
    if (c.bell_pending.exchange(false)) beep();
    if (c.pending_draw) {
      if (first_undrawn < 0) first_undrawn = last_change = t;
      const unsigned long long g = screen_activity();
      if (g != seen) seen = g, last_change = t;
      // Queued teletype bytes are applied here, a slice at a time, so writers
      // keep getting the lock in between.
      while (screen_apply_queued(APPLY_SLICE)) {
      }
      if (t >= draw_due(first_undrawn, last_change, c.last_draw)) {
        draw(c);
        first_undrawn = -1;
        c.last_draw = t;
      }
    } else {
      first_undrawn = -1;  // a writer drew it
    }
  }
  std::lock_guard<std::mutex> g(c.draw_mu);
  if (c.pending_draw) draw(c);
}

}  // namespace

int console_open(int in_fd, int out_fd) {
  if (console) return 0;
  if (!::isatty(in_fd) || !::isatty(out_fd)) return 1;
  std::setlocale(LC_CTYPE, "");  // NOLINT(concurrency-mt-unsafe): before the program's threads
  auto* c = new Console;
  c->in_fd = in_fd;
  c->out_fd = out_fd;
  c->utf8 = std::strcmp(nl_langinfo(CODESET), "UTF-8") == 0;
  c->pairs.fill(-1);
  ::tcgetattr(in_fd, &c->saved);
  c->out = ::fdopen(::dup(out_fd), "w");
  c->in = ::fdopen(::dup(in_fd), "r");
  if (::pipe2(c->winch_pipe, O_CLOEXEC | O_NONBLOCK) != 0 || !c->out || !c->in) {
    delete c;
    return 2;
  }
  // Our SIGWINCH handler first: ncurses then leaves the signal to us.
  console = c;
  install_signals(*c);
  // A terminal that says it has direct colour (COLORTERM) under a type that
  // does not: xterm's direct-colour type where this host has it, else its own.
  const std::string direct = direct_colour_type();
  c->screen = direct.empty() ? nullptr : newterm(direct.c_str(), c->out, c->in);
  if (c->screen == nullptr) c->screen = newterm(nullptr, c->out, c->in);
  if (c->screen == nullptr) {
    reset_signals();
    console = nullptr;
    delete c;
    return 2;
  }
  set_term(c->screen);
  if (cap("cup").empty()) {
    // Without cursor addressing (TERM=dumb and the like) nothing can be drawn in place.
    endwin();
    delscreen(c->screen);
    reset_signals();
    console = nullptr;
    std::fclose(c->out);
    std::fclose(c->in);
    delete c;
    return 2;
  }
  raw();
  noecho();
  nonl();
  intrflush(stdscr, FALSE);
  typeahead(-1);  // our own decoder reads the keys: no look at the input in every refresh
  keypad(stdscr, TRUE);
  if (has_colors()) {
    start_color();
    use_default_colors();
    c->depth = tigetflag(const_cast<char*>("RGB")) > 0 || COLORS >= 0x1000000 ? ColourDepth::direct
               : COLORS >= 256 ? ColourDepth::indexed256
               : COLORS >= 16  ? ColourDepth::sixteen
                               : ColourDepth::eight;
  }
  c->mark_last_cell = cap("prot").empty();
  c->null_fd = ::open("/dev/null", O_WRONLY | O_CLOEXEC);
  c->out_copy = ::fcntl(::fileno(c->out), F_DUPFD_CLOEXEC, 0);
  if (c->out_copy < 0 && c->null_fd >= 0) {
    ::close(c->null_fd);
    c->null_fd = -1;
  }
  c->restore = cap("sgr0") + cap("cnorm") + cap("rmkx") + cap("rmcup");
  c->wake_fd = ::eventfd(0, EFD_CLOEXEC | EFD_NONBLOCK);
  c->key_wake_fd = ::eventfd(0, EFD_CLOEXEC | EFD_NONBLOCK);
  c->decoder = KeyDecoder(c->utf8);
  define_terminfo_keys(c->decoder);
  // The erase character the user's terminal was set to tells what its Backspace
  // sends; where that is BS, Ctrl-H cannot be told from it.
  c->decoder.set_backspace_byte(c->saved.c_cc[VERASE]);
  ::fcntl(in_fd, F_SETFL, ::fcntl(in_fd, F_GETFL) | O_NONBLOCK);
  resize(*c);
  c->open = true;
  linux_backend().on_changed = on_changed;
  linux_backend().on_bell = on_bell;
  linux_backend().on_draw_idle = draw_if_idle;
  linux_backend().wake_key_reader = wake_console_key_reader;
  linux_backend().read_terminal_keys = read_console_keys;
  linux_backend().key_wait_fds = console_key_wait_fds;
  linux_backend().console_active = true;
  on_process_exit(console_close);
  try {
    c->thread = std::thread([c] { run(*c); });
  } catch (const std::system_error&) {
    console_close();
    return 3;
  }
  return 0;
}

void console_close() {
  Console* c = console;
  if (!c || !c->open.exchange(false)) return;
  linux_backend().console_active = false;
  // A thread waiting for a key goes back to the keyboard queue.
  linux_backend().read_terminal_keys = nullptr;
  linux_backend().key_wait_fds = nullptr;
  wake_console_key_reader();
  { std::lock_guard<std::mutex> reading(c->key_mu); }
  linux_backend().wake_key_reader = nullptr;
  c->stop = true;
  c->wake_pending = false;
  wake();
  if (c->thread.joinable()) c->thread.join();
  linux_backend().on_changed = nullptr;
  linux_backend().on_bell = nullptr;
  linux_backend().on_draw_idle = nullptr;
  std::lock_guard<std::mutex> drawing(c->draw_mu);  // a writer's draw ends first
  catch_up(*c);  // endwin moves the cursor from where ncurses believes it is
  endwin();
  ::fcntl(c->in_fd, F_SETFL, ::fcntl(c->in_fd, F_GETFL) & ~O_NONBLOCK);
  ::tcsetattr(c->in_fd, TCSAFLUSH, &c->saved);
  reset_signals();
  delscreen(c->screen);
  std::fclose(c->out);
  std::fclose(c->in);
  if (c->null_fd >= 0) ::close(c->null_fd);
  if (c->out_copy >= 0) ::close(c->out_copy);
  c->null_fd = c->out_copy = -1;
  // The record stays: a signal handler may still look at it.
}

unsigned long console_update_count() {
  return console ? console->updates.load() : 0;
}

bool console_drawing_pending() {
  return console && console->pending_draw;
}

void console_claim_terminal() {
  refuse_own_terminal_as_port();
}
