// The teletype: the plain text, the controls and the screen's own operations
// (scrolls, erases, the saved cursor, the two screens). What the sequences do is
// in screen_csi.cpp (CSI) and screen_parser.cpp (the rest).
#include "term/screen_model.hpp"

#include <algorithm>
#include <bit>
#include <cstdint>
#include <cstring>
#include <utility>

using namespace tty_controls;

namespace {
constexpr int TAB_WIDTH = 8;

// Bytes that a plain run may hold: glyphs in one cell each. With UTF-8 only
// ASCII; without, everything from the blank up but DEL.
template <bool UTF8>
inline bool run_byte(UCHAR b) {
  if constexpr (UTF8)
    return static_cast<UCHAR>(b - 0x20) < DEL - 0x20;
  else
    return b >= 0x20 && b != DEL;
}

// The plain runs store a cell as one 64-bit word, its character in the low half.
static_assert(sizeof(Cell) == 8 && std::endian::native == std::endian::little);

// Code page 437 bytes as the characters they show, for the plain runs.
const std::array<char32_t, 256> CP437_CHARS = [] {
  std::array<char32_t, 256> t{};
  for (int b = 0; b < 256; ++b) t[b] = cp437_to_unicode(static_cast<UCHAR>(b));
  return t;
}();

}  // namespace

// From the table: the line-drawing characters of a VT100 menu come one at a time.
inline void ScreenModel::glyph_byte(UCHAR c) {
  glyph(CP437_CHARS[c]);
}

namespace {
void blank_rows(ScreenCells& rows, std::array<UCHAR, MAX_SCREEN_ROWS>& map) {
  for (auto& r : rows) r.fill(Cell{});
  for (int r = 0; r < MAX_SCREEN_ROWS; ++r) map[r] = static_cast<UCHAR>(r);
}
}  // namespace

ScreenCells ScreenModel::cells() const {
  if (layer_) return layer_->cells;
  ScreenCells out;
  for (int r = 0; r < height_; ++r) out[r] = grid_[map_[r]];
  return out;
}

void ScreenModel::open_layer() {
  auto layer = std::make_unique<Layer>();
  for (int r = 0; r < height_; ++r) layer->cells[r] = grid_[map_[r]];
  layer->row = row_, layer->col = col_, layer->wrap_pending = wrap_pending_;
  layer_ = std::move(layer);
  ++generation_;
}

void ScreenModel::close_layer() {
  layer_.reset();
  ++generation_;
}

void ScreenModel::reset() {
  blank_rows(grid_, map_);
  blank_rows(other_->rows, other_->map);
  other_->saved = SavedCursor{};
  alternate_ = false;
  row_ = col_ = 0;
  wrap_pending_ = false;
  wrap_ = true;
  host_cursor_ = true;
  top_ = 0;
  bottom_ = height_ - 1;
  saved_ = SavedCursor{};
  shape_ = CursorShape{};
  set_pen(Pen{});
  origin_ = insert_ = app_cursor_ = app_keypad_ = false;
  graphics_ = {};
  gl_ = 0;
  for (int c = 0; c < width_; ++c) tab_stops_[c] = c % TAB_WIDTH == 0;
  last_glyph_ = U' ';
  u8_.clear();
  update_fast();
  state_ = ParserState::normal;
  ++generation_;
}

namespace {
// Columns from..to-1 of the screen's rows 0..rows-1 blank, and the rows from
// from_row on blank whole; a wide character the new edge would cut is blanked.
void blank_beyond(ScreenCells& grid, const std::array<UCHAR, MAX_SCREEN_ROWS>& map, int rows,
                  int cols, int old_rows, int old_cols) {
  for (int r = 0; r < rows; ++r) {
    ScreenRow& row = grid[map[r]];
    const int from = r < old_rows ? std::min(old_cols, cols) : 0;
    std::fill(row.begin() + from, row.begin() + cols, Cell{});
    if (row[cols - 1].width == 2) row[cols - 1] = Cell{};
  }
}
}  // namespace

void ScreenModel::resize(int rows, int cols) {
  rows = std::clamp(rows, 1, MAX_SCREEN_ROWS);
  cols = std::clamp(cols, 1, MAX_SCREEN_COLS);
  if (rows == height_ && cols == width_) return;
  blank_beyond(grid_, map_, rows, cols, height_, width_);
  blank_beyond(other_->rows, other_->map, rows, cols, height_, width_);
  if (layer_) {
    std::array<UCHAR, MAX_SCREEN_ROWS> in_order{};
    for (int r = 0; r < MAX_SCREEN_ROWS; ++r) in_order[r] = static_cast<UCHAR>(r);
    blank_beyond(layer_->cells, in_order, rows, cols, height_, width_);
  }
  for (int c = width_; c < cols; ++c) tab_stops_[c] = c % TAB_WIDTH == 0;
  height_ = rows, width_ = cols;
  top_ = 0, bottom_ = rows - 1;
  const auto clamp_row = [&](int r) { return std::clamp(r, 0, rows - 1); };
  const auto clamp_col = [&](int c) { return std::clamp(c, 0, cols - 1); };
  if (row_ >= rows || col_ >= cols) wrap_pending_ = false;
  row_ = clamp_row(row_), col_ = clamp_col(col_);
  saved_.row = clamp_row(saved_.row), saved_.col = clamp_col(saved_.col);
  other_->saved.row = clamp_row(other_->saved.row);
  other_->saved.col = clamp_col(other_->saved.col);
  if (layer_) {
    if (layer_->row >= rows || layer_->col >= cols) layer_->wrap_pending = false;
    layer_->row = clamp_row(layer_->row), layer_->col = clamp_col(layer_->col);
  }
  ++generation_;
}

void ScreenModel::update_fast() {
  fast_ = !insert_ && !graphics_[gl_];
}

void ScreenModel::set_cursor(int row, int col) {
  set_cursor_state(row, col, false);
}

void ScreenModel::set_cursor_state(int row, int col, bool wrap_pending) {
  row = std::clamp(row, 0, height_ - 1);
  col = std::clamp(col, 0, width_ - 1);
  wrap_pending = wrap_pending && wrap_ && col == width_ - 1;
  ++generation_;
  if (layer_) {
    layer_->row = row, layer_->col = col, layer_->wrap_pending = wrap_pending;
    return;
  }
  row_ = row, col_ = col, wrap_pending_ = wrap_pending;
}

// --- the screen's operations ---

void ScreenModel::erase_screen() {
  for (int r = 0; r < height_; ++r) erase(r, 0, width_);
}

void ScreenModel::scroll_up(int top, int bottom, int n) {
  n = std::min(n, bottom - top + 1);
  if (top == 0 && on_scroll_off && !alternate_)
    for (int r = 0; r < n; ++r) on_scroll_off(line(r), width_);
  std::rotate(map_.begin() + top, map_.begin() + top + n, map_.begin() + bottom + 1);
  for (int r = bottom - n + 1; r <= bottom; ++r) erase(r, 0, width_);
}

void ScreenModel::scroll_down(int top, int bottom, int n) {
  n = std::min(n, bottom - top + 1);
  std::rotate(map_.begin() + top, map_.begin() + bottom + 1 - n, map_.begin() + bottom + 1);
  for (int r = top; r < top + n; ++r) erase(r, 0, width_);
}

void ScreenModel::line_feed() {
  wrap_pending_ = false;
  if (row_ == bottom_)
    scroll_up(top_, bottom_, 1);
  else if (row_ < height_ - 1)
    ++row_;
}

void ScreenModel::reverse_index() {
  wrap_pending_ = false;
  if (row_ == top_)
    scroll_down(top_, bottom_, 1);
  else if (row_ > 0)
    --row_;
}

inline void ScreenModel::unsplit(Cell* ln, int from, int to) {
  if (from > 0 && ln[from].width == 0) ln[from - 1] = blank_in(ln[from - 1]);
  if (to < width_ && ln[to].width == 0) ln[to] = blank_in(ln[to]);
}

void ScreenModel::glyph(char32_t c) {
  if (wrap_pending_) {
    wrap_pending_ = false;
    col_ = 0;
    line_feed();
  }
  auto& ln = line(row_);
  if (insert_) std::copy_backward(ln.begin() + col_, ln.end() - 1, ln.end());
  unsplit(ln.data(), col_, col_ + 1);
  ln[col_] = Cell::with_style_id(c, pen_id_);
  last_glyph_ = c;
  if (col_ < width_ - 1)
    ++col_;
  else if (wrap_)
    wrap_pending_ = true;
}

// A character of two cells: its own and a tail. One that would start in the
// last column goes whole to the next line, as xterm puts it; without wrap it
// takes the last two columns.
void ScreenModel::wide_glyph(char32_t c) {
  if (col_ == width_ - 1 && !wrap_pending_) {
    if (wrap_)
      wrap_pending_ = true;
    else
      col_ = width_ - 2;
  }
  if (wrap_pending_) {
    wrap_pending_ = false;
    col_ = 0;
    line_feed();
  }
  auto& ln = line(row_);
  if (insert_) std::copy_backward(ln.begin() + col_, ln.end() - 2, ln.end());
  unsplit(ln.data(), col_, col_ + 2);
  ln[col_] = Cell::with_style_id(c, pen_id_, 2);
  ln[col_ + 1] = Cell::with_style_id(CELL_WIDE_TAIL, pen_id_, 0);
  last_glyph_ = c;
  if (col_ < width_ - 2) {
    col_ += 2;
  } else {
    col_ = width_ - 1;
    if (wrap_) wrap_pending_ = true;
  }
}

// A mark of width 0 joins the character before the cursor: the one just written
// (also with a wrap pending in the last column), or the wide one whose tail is
// there. At the start of a line there is none, and the mark is dropped.
void ScreenModel::combine(char32_t mark) {
  int col = wrap_pending_ ? col_ : col_ - 1;
  if (col < 0) return;
  auto& ln = line(row_);
  if (ln[col].width == 0 && col > 0) --col;
  ln[col].ch = cell_cluster_add(ln[col].ch, mark);
  last_glyph_ = ln[col].ch;
}

void ScreenModel::tab_forward() {
  int c = col_ + 1;
  while (c < width_ - 1 && !tab_stops_[c]) ++c;
  col_ = std::min(c, width_ - 1);
  wrap_pending_ = false;
}

void ScreenModel::home() {
  row_ = origin_ ? top_ : 0;
  col_ = 0;
}

void ScreenModel::alignment_fill() {
  for (int r = 0; r < height_; ++r) line(r).fill(Cell{U'E'});
  top_ = 0, bottom_ = height_ - 1;
  origin_ = false;
  row_ = col_ = 0;
  wrap_pending_ = false;
}

void ScreenModel::column_switch() {
  erase_screen();
  top_ = 0, bottom_ = height_ - 1;
  home();
  wrap_pending_ = false;
}

void ScreenModel::save_cursor() {
  saved_ = SavedCursor{row_, col_, pen_, graphics_, gl_, origin_};
}

void ScreenModel::restore_cursor() {
  row_ = saved_.row, col_ = saved_.col;
  set_pen(saved_.pen);
  graphics_ = saved_.graphics, gl_ = saved_.gl, origin_ = saved_.origin;
  wrap_pending_ = false;
  update_fast();
}

// --- the two screens ---

void ScreenModel::swap_screens() {
  std::swap(grid_, other_->rows);
  std::swap(map_, other_->map);
  std::swap(saved_, other_->saved);
  alternate_ = !alternate_;
}

// As xterm: 1049 saves the cursor and clears the alternate screen on the way in
// (asked again there, it clears it again), and restores the cursor on the way
// out; 1047 clears the alternate screen on the way out; 47 only switches. The
// cursor, the attribute and the region are shared; each screen keeps its own
// saved cursor.
void ScreenModel::switch_screen(int mode, bool on) {
  if (on) {
    if (mode == 1049) save_cursor();
    if (!alternate_) swap_screens();
    if (mode == 1049) erase_screen();
  } else {
    if (alternate_) {
      if (mode == 1047) erase_screen();
      swap_screens();
    }
    if (mode == 1049) restore_cursor();
  }
  wrap_pending_ = false;
}

int ScreenModel::write_cells_on(int screen, const Cell* cells, int count, int row, int col) {
  // A window under a layer gives its cells back to the layer, whichever screen
  // the host has switched to beneath it.
  if (screen == screen_in_use() || layer_) return write_cells(cells, count, row, col);
  if (row < 0 || row >= height_ || col < 0 || col >= width_ || count <= 0) return 0;
  const int k = std::min(count, width_ - col);
  auto& ln = other_->rows[other_->map[row]];
  for (int i = 0; i < k; ++i) ln[col + i] = cells[i];
  return k;
}

void ScreenModel::set_cursor_state_on(int screen, int row, int col, bool wrap_pending) {
  if (screen == screen_in_use() || layer_) {
    set_cursor_state(row, col, wrap_pending);
    return;
  }
  other_->saved.row = std::clamp(row, 0, height_ - 1);
  other_->saved.col = std::clamp(col, 0, width_ - 1);
}

void ScreenModel::reply(const char* text, int len) {
  if (on_reply && len > 0) on_reply(text, static_cast<std::size_t>(len));
}

// --- the teletype ---

// The controls that act wherever they arrive, also inside a sequence. Returns
// false for the other bytes.
bool ScreenModel::control(UCHAR c) {
  switch (c) {
    case '\r':
      col_ = 0, wrap_pending_ = false;
      return true;
    case '\n':
      line_feed();
      return true;
    case '\b':
      if (col_ > 0) --col_;
      wrap_pending_ = false;
      return true;
    case '\t':
      tab_forward();
      return true;
    case 0x07:
      if (on_bell) on_bell();
      return true;
    case SO:
    case SI:
      gl_ = c == SO ? 1 : 0;
      update_fast();
      return true;
    case 0x00:
    case DEL:
      return true;
    default:
      return false;
  }
}

void ScreenModel::utf8_flush_invalid() {
  // Bytes that did not make a character are shown as themselves.
  UCHAR held[4];
  const int n = u8_.take_held(held);
  for (int k = 0; k < n; ++k) glyph_byte(held[k]);
}

void ScreenModel::utf8_character(char32_t u) {
  if (u < 0xA0) return;  // C1 controls: nothing to draw
  // Latin letters and the box and block characters, most of what is received
  // beyond ASCII, are one column in every table: no look-up for them.
  const int width = (u < 0x300 || (u >= 0x2500 && u < 0x25A0)) ? 1 : char_width(u);
  if (width == 0)
    combine(u);
  else if (width == 2)
    wide_glyph(u);
  else
    glyph(u);
}

void ScreenModel::utf8_byte(UCHAR c) {
  char32_t u = 0;
  switch (u8_.feed(c, &u)) {
    case Utf8Decoder::Step::more:
      return;
    case Utf8Decoder::Step::character:
      utf8_character(u);
      return;
    case Utf8Decoder::Step::invalid:
      utf8_flush_invalid();
      return;
    case Utf8Decoder::Step::single:
      glyph_byte(c);
      return;
  }
}

// Plain runs are the bulk of received text: stores them straight into the row
// while no wrap is due, without going back through the byte switch. Returns the
// index after the run.
template <bool UTF8>
inline std::size_t ScreenModel::plain_run(const UCHAR* bytes, std::size_t n, std::size_t j) {
  while (j < n && run_byte<UTF8>(bytes[j])) {
    if (wrap_pending_ || col_ >= width_ - 1) {
      glyph(bytes[j++]);
      continue;
    }
    // Locals: the compiler must assume a store to a cell may change the members,
    // which would be reloaded at every store.
    Cell* ln = line(row_).data();
    const StyleId style = pen_id_;
    int col = col_;
    const int from = col;
    std::size_t k = j;
    const std::size_t end = std::min(n, j + static_cast<std::size_t>(width_ - 1 - col));
    // One store a cell: the cell's bytes but the character's, with it put in.
    std::uint64_t shape;
    const Cell model = Cell::with_style_id(0, style);
    std::memcpy(&shape, &model, sizeof shape);
    while (k < end && run_byte<UTF8>(bytes[k])) {
      const UCHAR b = bytes[k++];
      const std::uint64_t cell = shape | (UTF8 ? b : CP437_CHARS[b]);
      std::memcpy(static_cast<void*>(ln + col++), &cell, sizeof cell);
    }
    if (col > from) {
      // Only the run's two ends can cut a wide character in half.
      if (from > 0 && ln[from - 1].width == 2) ln[from - 1] = blank_in(ln[from - 1]);
      if (ln[col].width == 0) ln[col] = blank_in(ln[col]);
      last_glyph_ = ln[col - 1].ch;
    }
    col_ = col;
    j = k;
  }
  return j;
}

inline void ScreenModel::normal_byte(const UCHAR* bytes, std::size_t n, std::size_t& i) {
  const UCHAR c = bytes[i];
  if (utf8_ && (u8_.holding() || c >= 0x80)) {
    if (u8_.holding() && (c & 0xC0) == 0x80) {
      utf8_byte(c);
      return;
    }
    if (u8_.holding()) utf8_flush_invalid();  // cut short: then c on its own
    if (c >= 0x80) {
      utf8_byte(c);
      return;
    }
  }
  if (c >= 0x20 && c != DEL) {
    if (!fast_)
      glyph_byte(graphics_[gl_] ? dec_graphic(c) : c);
    else
      i = (utf8_ ? plain_run<true>(bytes, n, i) : plain_run<false>(bytes, n, i)) - 1;
  } else if (c == ESC) {
    state_ = ParserState::esc;
  } else if (!control(c)) {
    glyph_byte(c);
  }
}

void ScreenModel::write_tty(const UCHAR* bytes, std::size_t n) {
  ++generation_;
  for (std::size_t i = 0; i < n; ++i) {
    const UCHAR c = bytes[i];
    if (state_ == ParserState::normal) {
      normal_byte(bytes, n, i);
      continue;
    }
    // Inside a sequence: the states most bytes meet are dispatched here, the rest
    // (and every control inside a sequence) by sequence_byte.
    if (state_ == ParserState::csi && c >= '0' && c <= '9')
      csi_.digit(c);  // parameter digits are most of a sequence's bytes: kept out of the calls
    else if (c < 0x20 || c == DEL)
      sequence_byte(c);  // NOLINT(bugprone-branch-clone): controls first, as the last branch
    else if (state_ == ParserState::csi)
      csi_byte(c);
    else if (state_ == ParserState::esc)
      esc_final(c);
    else
      sequence_byte(c);
  }
}

void ScreenModel::write_own_text(const UCHAR* bytes, std::size_t n) {
  // Set aside: the parser with any sequence it is in, a UTF-8 character begun,
  // and the character sets.
  const ParserState state = state_;
  const CsiParams csi = csi_;
  const Utf8Decoder u8 = u8_;
  const std::array<bool, 2> graphics = graphics_;
  const int gl = gl_;
  state_ = ParserState::normal;
  u8_.clear();
  graphics_ = {};
  gl_ = 0;
  update_fast();
  write_tty(bytes, n);
  state_ = state;
  csi_ = csi;
  u8_ = u8;
  graphics_ = graphics;
  gl_ = gl;
  update_fast();
}

// --- cell operations ---

int ScreenModel::write_chars(const UCHAR* text, int len, int row, int col) {
  if (row < 0 || row >= height_ || col < 0 || col >= width_ || len <= 0) return 0;
  const int k = std::min(len, width_ - col);
  for (int i = 0; i < k; ++i) {
    Cell& cell = window_line(row)[col + i];
    cell.ch = cp437_to_unicode(text[i]);
    cell.width = 1;
  }
  ++generation_;
  return k;
}

int ScreenModel::write_chars_styled(const UCHAR* text, int len, int row, int col, Style style) {
  if (row < 0 || row >= height_ || col < 0 || col >= width_ || len <= 0) return 0;
  const int k = std::min(len, width_ - col);
  const StyleId id = style_id(style);
  for (int i = 0; i < k; ++i)
    window_line(row)[col + i] = Cell::with_style_id(cp437_to_unicode(text[i]), id);
  ++generation_;
  return k;
}

int ScreenModel::write_n_cell(Cell cell, int count, int row, int col) {
  if (row < 0 || row >= height_ || col < 0 || col >= width_ || count <= 0) return 0;
  const int k = std::min(count, width_ - col);
  for (int i = 0; i < k; ++i) window_line(row)[col + i] = cell;
  ++generation_;
  return k;
}

int ScreenModel::read_cells(Cell* out, int count, int row, int col) const {
  if (row < 0 || row >= height_ || col < 0 || col >= width_ || count <= 0) return 0;
  const int k = std::min(count, width_ - col);
  for (int i = 0; i < k; ++i) out[i] = row_cells(row)[col + i];
  return k;
}

int ScreenModel::write_cells(const Cell* cells, int count, int row, int col) {
  if (row < 0 || row >= height_ || col < 0 || col >= width_ || count <= 0) return 0;
  const int k = std::min(count, width_ - col);
  for (int i = 0; i < k; ++i) window_line(row)[col + i] = cells[i];
  ++generation_;
  return k;
}
