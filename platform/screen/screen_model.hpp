// The 25 x 80 PC text screen: cells of a code page 437 character and an attribute,
// a cursor with a shape, and the teletype writer with its ANSI interpreter.
//
// A ScreenModel does no locking of its own; the Vio operations (vio.hpp) hold the
// screen lock around every call, which makes each of them atomic.
#pragma once

#include <array>
#include <cstddef>
#include <functional>

#include "platform/seam/os2_types.hpp"

struct Cell {
  UCHAR ch;
  UCHAR attr;
  bool operator==(const Cell&) const = default;
};

using ScreenCells = std::array<std::array<Cell, SCREEN_COLS>, SCREEN_ROWS>;

class ScreenModel {
 public:
  ScreenModel() { reset(); }

  // Blank screen in attribute 0x07, cursor at 0,0 with the entry shape 14-15,
  // wrap on, no scrolling region, parser idle.
  void reset();

  // Teletype write at the cursor. CR, LF, BS, TAB (to the next multiple of 8) and
  // BEL are acted on; ESC starts a sequence (see screen_model.cpp for the list);
  // every other byte, 0x00 to 0xFF, is a glyph in the current attribute. A glyph in
  // the last column leaves the cursor there with a wrap pending, and the next glyph
  // goes to the start of the next line (as VT100-family terminals do, which full-
  // screen programs on remote hosts expect). A line feed on the bottom row of the
  // scrolling region scrolls the region up one row, the new row blank in the current
  // attribute. A sequence cut between two writes goes on in the next one; anything
  // not understood, and every malformed sequence, is consumed without effect.
  // bell is called for BEL, reply with the answer to a device status report.
  void write_tty(const UCHAR* bytes, std::size_t n);
  std::function<void()> on_bell;
  std::function<void(const char*, std::size_t)> on_reply;
  // Called with each row that leaves the top of the screen (a scroll of the whole
  // screen or of a region that starts at the top row), before it is reused.
  void (*on_scroll_off)(const std::array<Cell, SCREEN_COLS>& row) = nullptr;

  // Cell operations; each is cut at the end of its row and ignores rows and
  // columns off the screen. Return the number of cells done.
  int write_chars(const UCHAR* text, int len, int row, int col);  // keep attrs
  int write_chars_attr(const UCHAR* text, int len, int row, int col, UCHAR attr);
  int write_n_cell(Cell cell, int count, int row, int col);
  int read_cells(Cell* out, int count, int row, int col) const;
  int write_cells(const Cell* cells, int count, int row, int col);

  int cursor_row() const { return row_; }
  int cursor_col() const { return col_; }
  void set_cursor(int row, int col);
  VIOCURSORINFO cursor_shape() const { return shape_; }
  void set_cursor_shape(const VIOCURSORINFO& s) {
    shape_ = s;
    ++generation_;
  }
  // False while the remote host has hidden the cursor (CSI ? 25 l).
  bool cursor_shown_by_host() const { return host_cursor_; }
  UCHAR current_attr() const { return attr_; }

  // The whole screen, row 0 first.
  ScreenCells cells() const;
  const std::array<Cell, SCREEN_COLS>& row_cells(int row) const { return rows_[map_[row]]; }
  // Counts every change; the console draws when it moves.
  unsigned long long generation() const { return generation_; }

 private:
  enum class State : UCHAR { normal, esc, csi, esc_skip_one, string, string_esc };

  void glyph(UCHAR c);
  void line_feed();
  void reverse_index();
  void scroll_up(int top, int bottom, int n);
  void scroll_down(int top, int bottom, int n);
  void erase(int row, int from, int to);  // columns from..to-1 of row
  void esc_final(UCHAR c);
  void csi_final(UCHAR c);
  void sgr();
  void update_attr();
  int param(int i, int fallback) const;

  // Rows are kept in rows_ in any order; map_ says which holds each screen row, so
  // a scroll moves 25 indices instead of the cells.
  std::array<Cell, SCREEN_COLS>& line(int row) { return rows_[map_[row]]; }
  ScreenCells rows_{};
  std::array<UCHAR, SCREEN_ROWS> map_{};
  int row_ = 0, col_ = 0;
  bool wrap_pending_ = false;
  bool wrap_ = true;
  bool host_cursor_ = true;
  int top_ = 0, bottom_ = SCREEN_ROWS - 1;
  int saved_row_ = 0, saved_col_ = 0;
  UCHAR saved_attr_ = 0x07;
  VIOCURSORINFO shape_{};
  // Attribute state: colours in PC order.
  UCHAR attr_ = 0x07;
  UCHAR fg_ = 7, bg_ = 0;
  bool bold_ = false, blink_ = false, reverse_ = false, conceal_ = false;
  // Parser.
  State state_ = State::normal;
  static constexpr int MAX_PARAMS = 16;
  static constexpr int PARAM_CAP = 9999;
  std::array<int, MAX_PARAMS> params_{};
  int nparams_ = 0;
  bool have_digit_ = false;
  UCHAR private_ = 0;  // '?', '=', '>' or '<' after the CSI
  bool intermediate_ = false;
  unsigned long long generation_ = 0;
};
