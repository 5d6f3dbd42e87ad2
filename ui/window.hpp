// Pop-up windows laid over the terminal screen.
#pragma once

#include <vector>

#include "platform/console.hpp"

// Attribute of every pop-up window and prompt of the commands: yellow on cyan
// (set again at the keyboard thread's start).
extern UCHAR window_attr;

// A window over a rectangle of the screen. Opening saves the cells it covers and
// the whole cursor state, paints the rectangle in style (with a double-line
// border when boxed, else blank) row by row, each row saved before it is painted,
// and puts the cursor at cursor_row, cursor_col; on a terminal that shows fewer
// rows than the screen's, the view moves to the window and stays there while it
// is open.
//
// Closing (close, or the end of the object) writes the saved cells back and gives
// the cursor back as it was at the opening (position and pending wrap, so the
// next received glyph goes where it would have gone without the window). Both go
// to the screen the window was opened over: where the host has switched screens
// meanwhile, the screen in use keeps what the host drew on it, and the other gets
// its cells and (as its saved cursor) its cursor back. Windows close in the
// reverse order of their opening. Keyboard thread.
class Window {
 public:
  Window(int top, int left, int height, int width, int cursor_row, int cursor_col, Style style,
         bool boxed);
  ~Window() { close(); }
  Window(Window&& other) noexcept;
  Window& operator=(Window&& other) noexcept;
  Window(const Window&) = delete;
  Window& operator=(const Window&) = delete;

  // Gives the cells and the cursor back now; the window is then closed, and a
  // second close does nothing.
  void close();
  bool is_open() const { return open_; }

 private:
  int top_, left_, height_, width_;
  CursorState cursor_;       // at the opening
  int screen_;               // the screen opened over (main or alternate)
  std::vector<Cell> saved_;  // height x width cells, row after row
  bool open_ = false;
};
