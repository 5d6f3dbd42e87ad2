#include "platform/linux/curses_console.hpp"

#define NCURSES_WIDECHAR 1
#include <curses.h>
#include <fcntl.h>
#include <langinfo.h>
#include <poll.h>
#include <signal.h>
#include <sys/eventfd.h>
#include <sys/ioctl.h>
#include <termios.h>
#include <time.h>
#include <unistd.h>

#include <array>
#include <atomic>
#include <chrono>
#include <clocale>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <mutex>
#include <string>
#include <system_error>
#include <thread>
#include <type_traits>
#include <vector>

#include "platform/linux/colour_depth.hpp"
#include "platform/linux/draw_pacing.hpp"
#include "platform/linux/fatal_signals.hpp"
#include "platform/linux/key_decoder.hpp"
#include "platform/linux/linux_backend.hpp"
#include "platform/linux/linux_port.hpp"
#include "platform/seam/thread_state.hpp"
#include "term/cp437.hpp"
#include "term/screen_charsets.hpp"
#include "term/screen_colours.hpp"
#include "term/screen_size.hpp"
#include "term/screen_state.hpp"
#include "term/screen_view.hpp"
#include "term/view_rows.hpp"

namespace {

constexpr std::size_t APPLY_SLICE = 16384;
// draw compares rows as bytes.
static_assert(std::has_unique_object_representations_v<Cell>);

// What a draw shows: the screen's cells (rows x cols of them, row after row).
struct Snapshot {
  std::vector<Cell> cells;
  int screen_rows = SCREEN_ROWS, screen_cols = SCREEN_COLS;
  const Cell* line(int r) const { return cells.data() + static_cast<std::size_t>(r) * screen_cols; }
  bool same_row(const Snapshot& o, int r) const {
    return std::memcmp(line(r), o.line(r), sizeof(Cell) * static_cast<std::size_t>(screen_cols)) ==
           0;
  }
  int row = 0, col = 0;
  bool cursor_visible = true;
  CursorShape shape{};
};

struct Console {
  int in_fd = 0, out_fd = 1;
  FILE* out = nullptr;
  FILE* in = nullptr;
  SCREEN* screen = nullptr;
  int wake_fd = -1;
  int winch_pipe[2] = {-1, -1};
  std::thread thread;
  std::atomic<bool> stop{false};
  std::atomic<bool> wake_pending{false};
  std::atomic<bool> bell_pending{false};
  std::atomic<unsigned long> updates{0};
  std::atomic<bool> pending_draw{false};
  // ncurses is not thread-safe: its calls, the drawn snapshot and full_redraw are
  // the console thread's, or a writer's drawing an idle line's echo, under this.
  std::mutex draw_mu;
  std::atomic<long> last_draw{0};  // when the screen was last drawn (now_ms)
  bool utf8 = true;
  struct termios saved {};
  std::string restore;           // what the signal handler writes to give the terminal back
  std::array<int, 256> pairs{};  // by PC attribute
  ColourDepth depth = ColourDepth::none;
  Snapshot drawn;
  bool full_redraw = true;
  unsigned long status_drawn = ~0UL;  // generation of the status line on the terminal
  int over_row = -1;                  // the terminal row the status line is drawn over (-1: none)
  int rows = 0, cols = 0;
  int screen_rows = SCREEN_ROWS, screen_cols = SCREEN_COLS;  // the model's, as last drawn
  int first_row = 0;            // the screen row on the terminal's top row (a 24-row terminal)
  bool mark_last_cell = false;  // see mark_last_cell()
  int null_fd = -1;             // /dev/null, for echo_at_once
  int out_copy = -1;            // the terminal, as ncurses' output descriptor was
  bool ncurses_behind = false;  // echo_at_once wrote what ncurses has not yet drawn
  // The keys: read from the terminal by the thread that wants one (read_keys),
  // one such thread at a time, under key_mu.
  std::mutex key_mu;
  KeyDecoder decoder;
  long esc_since = -1;             // when the decoder began holding bytes back (now_ms)
  std::atomic<long> next_look{0};  // the next KeyRead::LOOK that reads the terminal
  int key_wake_fd = -1;
  std::atomic<bool> hung_up{false};
};

Console* console = nullptr;
std::atomic<bool> console_is_open{false};

long now_ms() {
  return static_cast<long>(std::chrono::duration_cast<std::chrono::milliseconds>(
                               std::chrono::steady_clock::now().time_since_epoch())
                               .count());
}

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

// --- signals: a fatal one gives the terminal back first ---

// A fatal-signal hook (async-signal-safe).
void restore_from_signal() {
  Console* c = console;
  if (c && console_is_open.exchange(false)) {
    (void)!::write(c->out_fd, c->restore.data(), c->restore.size());
    ::tcsetattr(c->in_fd, TCSAFLUSH, &c->saved);
  }
}

void on_winch(int) {
  Console* c = console;
  if (c) {
    const char b = 1;
    (void)!::write(c->winch_pipe[1], &b, 1);
  }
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

void install_signals() {
  install_fatal_signal_handlers();
  static std::atomic<bool> hooked{false};
  if (!hooked.exchange(true)) on_fatal_signal(restore_from_signal);
  struct sigaction wa {};
  wa.sa_handler = on_winch;
  sigemptyset(&wa.sa_mask);
  wa.sa_flags = SA_RESTART;
  ::sigaction(SIGWINCH, &wa, nullptr);
}

// The fatal-signal handlers stay: the port still needs them, and the hook
// above does nothing once the console is closed.
void reset_signals() {
  ::signal(SIGWINCH, SIG_DFL);
}

std::string cap(const char* name) {
  char* s = tigetstr(const_cast<char*>(name));
  // NOLINTNEXTLINE(performance-no-int-to-ptr): (char*)-1 is tigetstr's "not a string"
  if (s == nullptr || s == reinterpret_cast<char*>(-1)) return {};
  return s;
}

// --- keys ---

void define_terminfo_keys(KeyDecoder& d) {
  struct Def {
    const char* cap;
    UCHAR ch, scan;
  };
  static constexpr Def defs[] = {
      {"kcuu1", 0xE0, 0x48}, {"kcud1", 0xE0, 0x50}, {"kcub1", 0xE0, 0x4B}, {"kcuf1", 0xE0, 0x4D},
      {"khome", 0xE0, 0x47}, {"kend", 0xE0, 0x4F},  {"kpp", 0xE0, 0x49},   {"knp", 0xE0, 0x51},
      {"kich1", 0xE0, 0x52}, {"kdch1", 0xE0, 0x53}, {"kEND5", 0xE0, 0x75}, {"kf1", 0, 0x3B},
      {"kf2", 0, 0x3C},      {"kf3", 0, 0x3D},      {"kf4", 0, 0x3E},      {"kf5", 0, 0x3F},
      {"kf6", 0, 0x40},      {"kf7", 0, 0x41},      {"kf8", 0, 0x42},      {"kf9", 0, 0x43},
      {"kf10", 0, 0x44},
  };
  for (const auto& def : defs) {
    const std::string s = cap(def.cap);
    if (s.size() >= 2 && s[0] == '\x1b') d.define(s, def.ch, def.scan);
  }
}

// The terminal has gone: end as a hang-up does, with the terminal restored.
void hang_up(Console& c) {
  if (!c.hung_up.exchange(true)) ::kill(::getpid(), SIGHUP);
}

// Feeds what the terminal has sent to the decoder; the keys it completes go to out.
void read_terminal(Console& c, std::vector<KBDKEYINFO>& out) {
  UCHAR buf[256];
  const ssize_t n = ::read(c.in_fd, buf, sizeof buf);
  if (n == 0 || (n < 0 && errno != EAGAIN && errno != EINTR)) {
    hang_up(c);
    return;
  }
  if (n > 0) c.decoder.feed(buf, static_cast<std::size_t>(n), out);
}

// LinuxBackend::read_terminal_keys: the keyboard thread waits for the terminal
// itself, as a single-threaded terminal program does, so a typed key goes from
// the terminal to the port without waking another thread. A lone ESC is the Esc
// key once ESC_DELAY_MS pass with nothing after it; a look without waiting that
// finds one waits out that delay.
bool read_keys(KeyRead how) {
  Console* c = console;
  if (!c || !console_is_open) return false;
  const bool wait = how == KeyRead::WAIT;
  if (how == KeyRead::LOOK) {
    // A poll made very often (an upload's Esc poll for each chunk) costs a
    // read of the coarse clock (a few nanoseconds, no system call) between two
    // looks at the terminal.
    struct timespec ts {};
    ::clock_gettime(CLOCK_MONOTONIC_COARSE, &ts);
    const long now = static_cast<long>(ts.tv_sec) * 1000 + ts.tv_nsec / 1000000;
    if (now < c->next_look.load(std::memory_order_relaxed)) return false;
    c->next_look.store(now + TERMINAL_LOOK_MS, std::memory_order_relaxed);
  }
  // A look without waiting never waits behind another thread's wait for a key.
  std::unique_lock<std::mutex> reading(c->key_mu, std::defer_lock);
  if (wait)
    reading.lock();
  else if (!reading.try_lock())
    return false;
  std::vector<KBDKEYINFO> keys;
  for (;;) {
    long timeout = wait ? -1 : 0;
    if (c->decoder.pending()) {
      // Bytes held back are decoded once the Esc delay has passed, also for a
      // look without waiting: an Esc typed during a transfer is seen at the look
      // that found it, not at the next one.
      const long now = now_ms();
      if (c->esc_since < 0) c->esc_since = now;
      timeout = std::max(0L, c->esc_since + ESC_DELAY_MS - now);
    }
    struct pollfd fds[3] = {{c->hung_up ? -1 : c->in_fd, POLLIN, 0},
                            {c->key_wake_fd, POLLIN, 0},
                            {self_wake_fd(), POLLIN, 0}};
    if (::poll(fds, 3, static_cast<int>(timeout)) < 0 && errno != EINTR) return false;
    if (fds[2].revents & POLLIN) return false;  // asked to stop
    const bool woken = (fds[1].revents & POLLIN) != 0;
    if (woken) {
      std::uint64_t v;
      (void)!::read(c->key_wake_fd, &v, sizeof v);
    }
    if (fds[0].revents & (POLLIN | POLLHUP | POLLERR)) read_terminal(*c, keys);
    if (!c->decoder.pending()) {
      c->esc_since = -1;
    } else if (c->esc_since < 0) {
      c->esc_since = now_ms();
    } else if (now_ms() - c->esc_since >= ESC_DELAY_MS) {
      c->decoder.expire(keys);
      c->esc_since = -1;
    }
    if (!keys.empty()) {
      for (const auto& k : keys) linux_backend().keys.push(k, 0);
      return true;
    }
    // A key another thread pushed, or the console closing: the caller looks again.
    if (woken || !console_is_open) return woken;
    if (!wait && !c->decoder.pending()) return false;
  }
}

void wake_key_reader() {
  Console* c = console;
  if (!c || c->key_wake_fd < 0) return;
  const std::uint64_t one = 1;
  (void)!::write(c->key_wake_fd, &one, sizeof one);
}

// LinuxBackend::key_wait_fds: what a wait for a key polls, for a thread that
// waits on the port as well. None while a key is half read (the decoder holds
// bytes back, a lone ESC inside its delay): that key is to be read at once.
bool key_wait_fds(std::array<int, 2>& fds) {
  Console* c = console;
  if (!c || !console_is_open || c->hung_up || c->key_wake_fd < 0) return false;
  std::unique_lock<std::mutex> reading(c->key_mu, std::try_to_lock);
  if (!reading.owns_lock() || c->decoder.pending()) return false;
  fds = {c->in_fd, c->key_wake_fd};
  return true;
}

// --- drawing ---

int curses_colour(const Console& c, Colour col) {
  return terminal_colour(c.depth, col);
}

// A style of the PC colours only: its attribute byte's pair, kept by byte. The
// terminal's own colours for grey on black.
int pc_pair(Console& c, UCHAR attr) {
  if (attr == 0x07 || c.depth == ColourDepth::none) return 0;
  int& p = c.pairs[attr];
  if (p >= 0) return p;
  p = alloc_pair(curses_colour(c, Colour::pc(attr & 15)), curses_colour(c, Colour::pc(attr >> 4)));
  if (p < 0) p = 0;
  return p;
}

bool pc_colours(const Style& s) {
  return s.fg.is_pc() && s.bg.is_pc();
}

int pair_for(Console& c, const Style& s) {
  if (pc_colours(s)) return pc_pair(c, s.pc_attr());
  if (c.depth == ColourDepth::none) return 0;
  const int p = alloc_pair(curses_colour(c, s.fg), curses_colour(c, s.bg));
  return p < 0 ? 0 : p;
}

// The attributes the terminal is asked for. A style of two PC colours (the
// program's windows, the host's SGR 30-37 with 40-47) carries bold, blink,
// inverse and invisible in its colours (pc_attr), as the PC showed them; the
// others (the terminal's own colours, 256 and direct ones) take them as the
// terminal's attributes, as xterm draws them.
attr_t video_attrs(const Console& c, const Style& s) {
  attr_t a = A_NORMAL;
  if (s.attrs & ATTR_UNDERLINE) a |= A_UNDERLINE;
  if (s.attrs & ATTR_ITALIC) a |= A_ITALIC;
  if (s.attrs & ATTR_DIM) a |= A_DIM;
  if (!pc_colours(s)) {
    if (s.attrs & ATTR_BOLD) a |= A_BOLD;
    if (s.attrs & ATTR_BLINK) a |= A_BLINK;
    if (s.attrs & ATTR_INVERSE) a |= A_REVERSE;
    if (s.attrs & ATTR_INVISIBLE) a |= A_INVIS;
    return a;
  }
  const UCHAR attr = s.pc_attr();
  if (attr == 0x07) return a;
  if (c.depth == ColourDepth::none) {
    if (attr & 0x70) a |= A_REVERSE;
    if (attr & 0x08) a |= A_BOLD;
    return a;
  }
  if (c.depth == ColourDepth::eight && (attr & 0x08)) a |= A_BOLD;
  return a;
}

chtype acs_for(char32_t u) {
  switch (u) {
    case U'─':
    case U'═':
      return ACS_HLINE;
    case U'│':
    case U'║':
      return ACS_VLINE;
    case U'┌':
    case U'╔':
    case U'╒':
    case U'╓':
      return ACS_ULCORNER;
    case U'┐':
    case U'╗':
    case U'╕':
    case U'╖':
      return ACS_URCORNER;
    case U'└':
    case U'╚':
    case U'╘':
    case U'╙':
      return ACS_LLCORNER;
    case U'┘':
    case U'╝':
    case U'╛':
    case U'╜':
      return ACS_LRCORNER;
    case U'├':
    case U'╠':
    case U'╞':
    case U'╟':
      return ACS_LTEE;
    case U'┤':
    case U'╣':
    case U'╡':
    case U'╢':
      return ACS_RTEE;
    case U'┬':
    case U'╦':
    case U'╤':
    case U'╥':
      return ACS_TTEE;
    case U'┴':
    case U'╩':
    case U'╧':
    case U'╨':
      return ACS_BTEE;
    case U'┼':
    case U'╬':
    case U'╪':
    case U'╫':
      return ACS_PLUS;
    case U'░':
    case U'▒':
      return ACS_CKBOARD;
    case U'▓':
    case U'█':
      return ACS_BLOCK;
    default:
      return 0;
  }
}

// A character the terminal cannot take as it is (a control, a tail) drawn as a
// blank; one it has no glyph for, as the nearest code page 437 glyph's.
void draw_cell(Console& c, int r, int col, const Cell& cell) {
  if (cell.width == 0) return;  // drawn with the wide character before it
  int pair = pair_for(c, cell.style());
  const attr_t a = video_attrs(c, cell.style());
  const char32_t base = cell.base();
  if (c.utf8) {
    wchar_t w[CCHARW_MAX + 1] = {};
    int n = 0;
    for (char32_t u : cell_code_points(cell.ch)) {
      if (n == CCHARW_MAX) break;
      w[n++] = static_cast<wchar_t>(u);
    }
    if (n == 0 || base < 0x20 || (base >= 0x7F && base < 0xA0)) w[0] = L' ', n = 1;
    w[n] = 0;
    cchar_t cc;
    if (setcchar(&cc, w, a, 0, &pair) == ERR) {
      const wchar_t blank[2] = {L' ', 0};
      setcchar(&cc, blank, a, 0, &pair);
    }
    mvadd_wch(r, col, &cc);
    return;
  }
  const UCHAR pc = cp437_glyph(base);
  chtype ch = acs_for(cp437_to_unicode(pc));
  if (ch == 0) ch = static_cast<UCHAR>(cp437_to_ascii(pc));
  attr_set(a, 0, &pair);
  mvaddch(r, col, ch | a);
  if (cell.width == 2 && col + 1 < COLS) mvaddch(r, col + 1, ' ' | a);
  attr_set(A_NORMAL, 0, nullptr);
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

void draw_status_text(int row, int width, std::string text) {
  text.resize(static_cast<std::size_t>(width), ' ');
  move(row, 0);
  clrtoeol();
  attron(A_REVERSE);
  mvaddnstr(row, 0, text.c_str(), width);
  attroff(A_REVERSE);
}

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
  if (!lk.owns_lock() || !console_is_open || c->stop) return false;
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
  install_signals();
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
  console_is_open = true;
  linux_backend().on_changed = on_changed;
  linux_backend().on_bell = on_bell;
  linux_backend().on_draw_idle = draw_if_idle;
  linux_backend().wake_key_reader = wake_key_reader;
  linux_backend().read_terminal_keys = read_keys;
  linux_backend().key_wait_fds = key_wait_fds;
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
  if (!c || !console_is_open.exchange(false)) return;
  linux_backend().console_active = false;
  // A thread waiting for a key goes back to the keyboard queue.
  linux_backend().read_terminal_keys = nullptr;
  linux_backend().key_wait_fds = nullptr;
  wake_key_reader();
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
