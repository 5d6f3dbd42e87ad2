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

// The glyph shown for a received character that code page 437 does not have.
constexpr UCHAR STAND_IN_GLYPH = 0xFE;

using ScreenCells = std::array<std::array<Cell, SCREEN_COLS>, SCREEN_ROWS>;

class ScreenModel {
 public:
  ScreenModel() { reset(); }

  // Blank screen in attribute 0x07, cursor at 0,0 with the entry shape 14-15,
  // wrap on, no scrolling region, parser idle.
  void reset();

  // Teletype write at the cursor. CR, LF, BS, TAB (to the next tab stop, every 8
  // columns unless the host set others), BEL, SO and SI (G1 and G0) are acted on,
  // NUL and DEL draw nothing; ESC starts a sequence (see screen_model.cpp for the
  // list), and the controls above act where they stand inside one. Every other
  // byte, 0x01 to 0xFF, is a glyph in the current attribute (the DEC line-drawing
  // set maps 0x5F-0x7E to box glyphs; with UTF-8 on, sequences become the code
  // page 437 glyph of their character or STAND_IN_GLYPH). A glyph in
  // the last column leaves the cursor there with a wrap pending, and the next glyph
  // goes to the start of the next line (as VT100-family terminals do, which full-
  // screen programs on remote hosts expect). A line feed on the bottom row of the
  // scrolling region scrolls the region up one row, the new row blank in the current
  // attribute. A sequence cut between two writes goes on in the next one; anything
  // not understood, and every malformed sequence, is consumed without effect.
  // on_bell is called for BEL, on_reply with each answer to the host (cursor
  // position and status reports, device attributes), under the screen lock.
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
  // While on, the cursor shows whatever the host asked (a prompt being edited);
  // off gives the host's own choice back.
  void set_cursor_for_editing(bool on) {
    edit_cursor_ = on;
    ++generation_;
  }
  // Whether the cursor is to be drawn: the host's choice or a prompt's.
  bool cursor_shown() const { return host_cursor_ || edit_cursor_; }
  // A glyph written in the last column waits to wrap until the next one.
  bool wrap_pending() const { return wrap_pending_; }
  // set_cursor, and the pending wrap given back (kept only in the last column).
  void set_cursor_state(int row, int col, bool wrap_pending);
  // True while the host has set cursor-key application mode (CSI ? 1 h).
  bool cursor_keys_application() const { return app_cursor_; }
  // True while the host has set application keypad mode (ESC =, left by ESC >).
  bool keypad_application() const { return app_keypad_; }
  // Received bytes are decoded as UTF-8 (off by default; not changed by reset).
  void set_utf8(bool on) {
    utf8_ = on;
    u8_have_ = 0;
  }
  UCHAR current_attr() const { return attr_; }

  // The whole screen, row 0 first.
  ScreenCells cells() const;
  const std::array<Cell, SCREEN_COLS>& row_cells(int row) const { return rows_[map_[row]]; }
  // Counts every change; the console draws when it moves.
  unsigned long long generation() const { return generation_; }

 private:
  enum class State : UCHAR {
    normal,
    esc,
    csi,
    esc_skip_one,
    esc_hash,
    designate_g0,
    designate_g1,
    string,
    string_esc
  };

  bool control(UCHAR c);
  // Inlined into write_tty: it runs for every byte outside a sequence.
  [[gnu::always_inline]] void normal_byte(const UCHAR* bytes, std::size_t n, std::size_t& i);
  template <bool UTF8>
  std::size_t plain_run(const UCHAR* bytes, std::size_t n, std::size_t j);
  void utf8_byte(UCHAR c);
  void utf8_flush_invalid();
  void utf8_character(char32_t u);
  void csi_byte(UCHAR c);
  bool sequence_control(UCHAR c);
  void set_modes(bool on);
  void reply(const char* text, int len);
  void tab_forward();
  void alignment_fill();
  void home();
  void glyph(UCHAR c);
  void line_feed();
  void reverse_index();
  void scroll_up(int top, int bottom, int n);
  void scroll_down(int top, int bottom, int n);
  void erase(int row, int from, int to);  // columns from..to-1 of row
  void esc_final(UCHAR c);
  void csi_final(UCHAR c);
  // The steps of csi_final, each true when the final byte c was its own.
  // Inlined into csi_final: the teletype's rate rests on it.
  [[gnu::always_inline]] inline bool csi_move(UCHAR c, int n);
  [[gnu::always_inline]] inline bool csi_erase(UCHAR c, int n);
  [[gnu::always_inline]] inline bool csi_edit(UCHAR c, int n);
  [[gnu::always_inline]] inline bool csi_report(UCHAR c);
  void sgr();
  void update_attr();
  void update_fast();
  void save_cursor();
  void restore_cursor();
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
  // VT100 modes and character sets: G0 and G1 are ASCII or DEC line drawing
  // (true); gl_ says which one SO/SI made current.
  bool origin_ = false, insert_ = false, app_cursor_ = false, edit_cursor_ = false;
  bool app_keypad_ = false;
  std::array<bool, 2> graphics_{};
  int gl_ = 0;
  std::array<bool, 2> saved_graphics_{};
  int saved_gl_ = 0;
  bool saved_origin_ = false;
  std::array<bool, SCREEN_COLS> tab_stops_{};
  UCHAR last_glyph_ = ' ';
  // Plain runs may take the fast path: no insert mode, no line drawing current.
  bool fast_ = true;
  // UTF-8: the bytes of the character being collected and how many it needs.
  bool utf8_ = false;
  std::array<UCHAR, 4> u8_bytes_{};
  int u8_have_ = 0, u8_need_ = 0;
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
