// The console's shared record, for the files of platform/linux that make up the
// console (curses_console, console_keys, console_cells, console_status,
// console_signals): what it draws, what it has drawn, and the terminal it runs on.
// Not for use outside the console.
#pragma once

#define NCURSES_WIDECHAR 1
#include <curses.h>
#include <signal.h>
#include <termios.h>
#include <unistd.h>

#include <array>
#include <atomic>
#include <chrono>
#include <cstdio>
#include <cstring>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "platform/linux/colour_depth.hpp"
#include "platform/linux/key_decoder.hpp"
#include "term/screen_size.hpp"
#include "term/screen_state.hpp"

namespace console_parts {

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

// One open console. Made by console_open (main thread) and, once open, never
// freed: a signal handler may still look at it.
struct Console {
  int in_fd = 0, out_fd = 1;
  FILE* out = nullptr;
  FILE* in = nullptr;
  SCREEN* screen = nullptr;
  int wake_fd = -1;
  int winch_pipe[2] = {-1, -1};
  std::thread thread;
  // Set when the console is ready, cleared once by console_close or a fatal
  // signal (whichever comes first gives the terminal back).
  std::atomic<bool> open{false};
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

// Milliseconds on the steady clock. Any thread.
inline long now_ms() {
  return static_cast<long>(std::chrono::duration_cast<std::chrono::milliseconds>(
                               std::chrono::steady_clock::now().time_since_epoch())
                               .count());
}

// The terminal has gone: end as a hang-up does, with the terminal restored.
// Once per console; any thread.
inline void hang_up(Console& c) {
  if (!c.hung_up.exchange(true)) ::kill(::getpid(), SIGHUP);
}

// The terminal's string capability name, "" where it has none. The thread that
// holds the console's ncurses (under draw_mu once the console thread runs).
inline std::string cap(const char* name) {
  char* s = tigetstr(const_cast<char*>(name));
  // NOLINTNEXTLINE(performance-no-int-to-ptr): (char*)-1 is tigetstr's "not a string"
  if (s == nullptr || s == reinterpret_cast<char*>(-1)) return {};
  return s;
}

}  // namespace console_parts
