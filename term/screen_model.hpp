// The 25 x 80 text screen: cells of a character with its colours and attributes
// (cell.hpp), a cursor with a shape, and the teletype writer with its ANSI interpreter. The
// model keeps two screens, the main one and xterm's alternate one, and shows the
// one in use.
//
// A ScreenModel does no locking of its own; the Vio operations (vio.hpp) hold the
// screen lock around every call, which makes each of them atomic.
//
// The model's parts: the parser's states (screen_parser), the CSI actions
// (screen_csi), the character sets (screen_charsets), UTF-8 (screen_utf8) and the
// colours (screen_colours).
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <functional>
#include <memory>

#include "platform/seam/os2_types.hpp"
#if defined(__SSE2__)
#include <emmintrin.h>
#endif

#include "term/cell.hpp"
#include "term/screen_charsets.hpp"
#include "term/screen_parser.hpp"
#include "term/screen_utf8.hpp"

// The cursor's shape as the scan lines of a 16-line cell it covers, top to
// bottom (14-15: an underline; 0-15 or 7-15: a block).
struct CursorShape {
  int top = 14, bottom = 15;
  bool hidden = false;
  bool operator==(const CursorShape&) const = default;
};

// The teletype's cursor: its position and whether a glyph written in the last
// column still waits to wrap.
struct CursorState {
  int row = 0, col = 0;
  bool wrap_pending = false;
  bool operator==(const CursorState&) const = default;
};

// The most rows and columns a screen holds (a larger terminal shows a screen of
// this size at its top left).
inline constexpr int MAX_SCREEN_ROWS = 120, MAX_SCREEN_COLS = 320;
static_assert(MAX_SCREEN_ROWS <= 255);  // row numbers are bytes in the row map

// A row of the screen: its first cols() cells are in use.
using ScreenRow = std::array<Cell, MAX_SCREEN_COLS>;
// The rows of a screen: the first rows() are in use.
using ScreenCells = std::array<ScreenRow, MAX_SCREEN_ROWS>;

// The two screens: the main one, whose rows leaving the top go to the history,
// and the alternate one that full-screen programs draw on (CSI ? 1049 h).
constexpr int MAIN_SCREEN = 0, ALTERNATE_SCREEN = 1;

class ScreenModel {
 public:
  ScreenModel() { reset(); }

  // Both screens blank in grey on black (PC attribute 0x07), the main one in
  // use, cursor at 0,0 with the entry shape 14-15, wrap on, no scrolling region, parser idle.
  void reset();

  // Teletype write at the cursor. CR, LF, BS, TAB (to the next tab stop, every 8
  // columns unless the host set others), BEL, SO and SI (G1 and G0) are acted on,
  // NUL and DEL draw nothing; ESC starts a sequence (screen_csi.hpp and
  // screen_parser.cpp list them), and the controls above act where they stand
  // inside one. Every other
  // byte, 0x01 to 0xFF, is the code page 437 glyph of that byte in the current
  // style (the DEC line-drawing set maps 0x5F-0x7E to box glyphs); with UTF-8 on,
  // sequences are their characters, as wide as the host's table says (char_width):
  // a character of width 0 (a combining mark) joins the cell before the cursor.
  // VT and FF inside a sequence are line feeds. A glyph in
  // the last column leaves the cursor there with a wrap pending, and the next glyph
  // goes to the start of the next line (as VT100-family terminals do, which full-
  // screen programs on remote hosts expect); a wide character that would start in
  // the last column goes whole to the next line. A line feed on the bottom row of the
  // scrolling region scrolls the region up one row, the new row blank in the current
  // attribute. A sequence cut between two writes goes on in the next one; anything
  // not understood, and every malformed sequence, is consumed without effect.
  // on_bell is called for BEL, on_reply with each answer to the host (cursor
  // position and status reports, device attributes), under the screen lock.
  void write_tty(const UCHAR* bytes, std::size_t n);
  // A teletype write of the program's own text (a message, a status line): drawn
  // with the parser in its plain state and ASCII current, whatever sequence or
  // character the host left unfinished; that goes on after it, as if the text had
  // not come between.
  void write_own_text(const UCHAR* bytes, std::size_t n);
  std::function<void()> on_bell;
  std::function<void(const char*, std::size_t)> on_reply;
  // Called with each row that leaves the top of the main screen (a scroll of the
  // whole screen or of a region that starts at the top row), before it is reused.
  // Rows leaving the alternate screen are not kept.
  void (*on_scroll_off)(const ScreenRow& row, int cols) = nullptr;

  // Cell operations; each is cut at the end of its row and ignores rows and
  // columns off the screen. Return the number of cells done. Text is code page
  // 437 bytes, one cell each.
  int write_chars(const UCHAR* text, int len, int row, int col);  // keep the styles
  int write_chars_styled(const UCHAR* text, int len, int row, int col, Style style);
  int write_n_cell(Cell cell, int count, int row, int col);
  int read_cells(Cell* out, int count, int row, int col) const;
  int write_cells(const Cell* cells, int count, int row, int col);

  // A window's layer, for a window that stays open while received text goes on
  // (the settings form). From open_layer to close_layer the cell operations, the
  // cursor's position (cursor_row ... set_cursor_state_on) and cells()/row_cells()
  // are those of the layer, a copy of the screen in use and its cursor at the
  // opening; the teletype goes on beneath, on the screens themselves, which
  // close_layer shows again as they are then. open_layer while one is open
  // starts it again from the screen.
  void open_layer();
  void close_layer();
  bool layer_open() const { return layer_ != nullptr; }

  // The screen's size: rows() x cols(), 25 x 80 until resized.
  int rows() const { return height_; }
  int cols() const { return width_; }
  // Makes both screens (and an open layer) rows x cols (cut to 1 ... MAX): each
  // keeps its top-left cells, cut or padded with blanks as xterm does; the
  // cursors are clamped into it, the margins are the whole screen again, and new
  // columns have a tab stop every 8.
  void resize(int rows, int cols);

  // MAIN_SCREEN or ALTERNATE_SCREEN: the one shown and written.
  int screen_in_use() const { return alternate_ ? ALTERNATE_SCREEN : MAIN_SCREEN; }
  // write_cells into screen, in use or not (a window gives back the cells of the
  // screen it was opened over, though the host has switched since).
  int write_cells_on(int screen, const Cell* cells, int count, int row, int col);
  // set_cursor_state on screen: on the one in use the cursor itself; on the other
  // its saved cursor, which the switch back with CSI ? 1049 l restores.
  void set_cursor_state_on(int screen, int row, int col, bool wrap_pending);

  int cursor_row() const { return layer_ ? layer_->row : row_; }
  int cursor_col() const { return layer_ ? layer_->col : col_; }
  void set_cursor(int row, int col);
  CursorShape cursor_shape() const { return shape_; }
  void set_cursor_shape(const CursorShape& s) {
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
  bool wrap_pending() const { return layer_ ? layer_->wrap_pending : wrap_pending_; }
  // set_cursor, and the pending wrap given back (kept only in the last column).
  void set_cursor_state(int row, int col, bool wrap_pending);
  // True while the host has set cursor-key application mode (CSI ? 1 h).
  bool cursor_keys_application() const { return app_cursor_; }
  // True while the host has set keypad application mode (ESC =, left by ESC >).
  bool keypad_application() const { return app_keypad_; }
  // Received bytes are decoded as UTF-8 (off by default; not changed by reset).
  void set_utf8(bool on) {
    utf8_ = on;
    u8_.clear();
  }
  // The pen: the style that text and erases take now.
  Style current_style() const { return pen_; }

  // The whole screen, row 0 first.
  ScreenCells cells() const;
  const ScreenRow& row_cells(int row) const {
    return layer_ ? layer_->cells[row] : grid_[map_[row]];
  }
  // Counts every change; the console draws when it moves.
  unsigned long long generation() const { return generation_; }

 private:
  using Pen = Style;
  // A cursor saved by DECSC (ESC 7, CSI s): each screen has its own.
  struct SavedCursor {
    int row = 0, col = 0;
    Pen pen;
    std::array<bool, 2> graphics{};
    int gl = 0;
    bool origin = false;
  };
  // A window's layer: its cells and its cursor.
  struct Layer {
    ScreenCells cells{};
    int row = 0, col = 0;
    bool wrap_pending = false;
  };
  // The screen not in use: its rows, their order and its saved cursor.
  struct Screen {
    ScreenCells rows{};
    std::array<UCHAR, MAX_SCREEN_ROWS> map{};
    SavedCursor saved;
  };

  // The teletype (screen_model.cpp).
  bool control(UCHAR c);
  // Inlined into write_tty: it runs for every byte outside a sequence.
  [[gnu::always_inline]] void normal_byte(const UCHAR* bytes, std::size_t n, std::size_t& i);
  // Inlined into write_tty: runs between sequences are often a few bytes.
  template <bool UTF8>
  [[gnu::always_inline]] inline std::size_t plain_run(const UCHAR* bytes, std::size_t n,
                                                      std::size_t j);
  void utf8_byte(UCHAR c);
  void utf8_flush_invalid();
  void utf8_character(char32_t u);
  void combine(char32_t mark);
  void reply(const char* text, int len);
  void tab_forward();
  void alignment_fill();
  void home();
  // A character of one cell: a code point or a cluster's code.
  void glyph(char32_t c);
  // The code page 437 glyph of byte c.
  void glyph_byte(UCHAR c);
  void wide_glyph(char32_t c);
  // Before cells from..to-1 of the row are written: a wide character they would
  // cut in half is blanked whole.
  [[gnu::always_inline]] inline void unsplit(Cell* ln, int from, int to);
  void line_feed();
  void reverse_index();
  void scroll_up(int top, int bottom, int n);
  void scroll_down(int top, int bottom, int n);
  // Columns from..to-1 of row, blank in the current attribute. Inline: the erases
  // of the CSI actions are among the most frequent.
  void erase(int row, int from, int to) {
    from = from < 0 ? 0 : from;
    to = to > width_ ? width_ : to;
    const Cell blank = Cell::with_style_id(U' ', pen_id_);
    Cell* ln = line(row).data();
    int c = from;
#if defined(__SSE2__)
    // Two cells a store.
    std::uint64_t bits;
    std::memcpy(&bits, &blank, sizeof bits);
    const __m128i two = _mm_set1_epi64x(static_cast<long long>(bits));
    for (; c + 1 < to; c += 2) _mm_storeu_si128(reinterpret_cast<__m128i*>(ln + c), two);
#endif
    for (; c < to; ++c) ln[c] = blank;
  }
  void erase_screen();
  void save_cursor();
  void restore_cursor();
  void update_fast();
  // The alternate screen: 1049, 1047 and 47 set (on) or reset.
  void switch_screen(int mode, bool on);
  void swap_screens();
  // 80/132-column switch: the screen stays 80 wide, cleared, homed, no region.
  void column_switch();

  // The parser's states (screen_parser.cpp).
  void sequence_byte(UCHAR c);
  bool sequence_control(UCHAR c);
  void esc_final(UCHAR c);
  void csi_byte(UCHAR c);

  // The CSI actions (screen_csi.cpp).
  void csi_final(UCHAR c);
  // The steps of csi_final, each true when the final byte c was its own.
  // Inlined into csi_final: the teletype's rate rests on it.
  [[gnu::always_inline]] inline bool csi_move(UCHAR c, int n);
  [[gnu::always_inline]] inline bool csi_erase(UCHAR c, int n);
  [[gnu::always_inline]] inline bool csi_edit(UCHAR c, int n);
  [[gnu::always_inline]] inline bool csi_report(UCHAR c);
  void set_modes(bool on);
  void sgr();
  // Inlined into sgr: most sequences are SGR with one or two numbers.
  [[gnu::always_inline]] inline void sgr_number(int p);
  int sgr_extended_colour(int i);
  int sgr_colour_arguments(int i, int* form, int* args, int* count) const;
  void report_size(int what);

  // Rows are kept in grid_ in any order; map_ says which holds each screen row, so
  // a scroll moves indices instead of the cells. grid_ and map_ are always the
  // screen in use; a switch swaps them with other_.
  ScreenRow& line(int row) {
    return grid_[map_[row]];
  }
  // The row the cell operations write: the layer's while one is open.
  ScreenRow& window_line(int row) {
    return layer_ ? layer_->cells[row] : line(row);
  }
  ScreenCells grid_{};
  std::array<UCHAR, MAX_SCREEN_ROWS> map_{};
  bool alternate_ = false;
  int row_ = 0, col_ = 0;
  bool wrap_pending_ = false;
  bool wrap_ = true;
  bool host_cursor_ = true;
  int height_ = SCREEN_ROWS, width_ = SCREEN_COLS;
  int top_ = 0, bottom_ = SCREEN_ROWS - 1;
  SavedCursor saved_;
  // VT100 modes and character sets: G0 and G1 are ASCII or DEC line drawing
  // (true); gl_ says which one SO/SI made current.
  bool origin_ = false, insert_ = false, app_cursor_ = false, edit_cursor_ = false;
  bool app_keypad_ = false;
  std::array<bool, 2> graphics_{};
  int gl_ = 0;
  std::array<bool, MAX_SCREEN_COLS> tab_stops_{};
  char32_t last_glyph_ = U' ';
  // Plain runs may take the fast path: no insert mode, no line drawing current.
  bool fast_ = true;
  bool utf8_ = false;
  Utf8Decoder u8_;
  CursorShape shape_{};
  // The style of what is written now (SGR), and its number.
  Pen pen_;
  StyleId pen_id_ = PLAIN_STYLE;
  void set_pen(const Pen& p) {
    pen_ = p;
    pen_id_ = style_id(p);
  }
  // A blank in the style of cell c.
  static Cell blank_in(const Cell& c) {
    return Cell::with_style_id(U' ', c.style_id);
  }
  // Parser.
  ParserState state_ = ParserState::normal;
  CsiParams csi_;
  unsigned long long generation_ = 0;
  // Apart from the object: the teletype's state stays next to the rows in use.
  std::unique_ptr<Screen> other_ = std::make_unique<Screen>();
  std::unique_ptr<Layer> layer_;
};
