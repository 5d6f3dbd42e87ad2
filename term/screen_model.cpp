// The teletype: the plain text, the controls and the screen's own operations
// (scrolls, erases, the saved cursor, the two screens). What the sequences do is
// in screen_csi.cpp (CSI) and screen_parser.cpp (the rest).
#include "term/screen_model.hpp"

#include <algorithm>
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

void blank_rows(ScreenCells& rows, std::array<UCHAR, SCREEN_ROWS>& map) {
  for (auto& r : rows) r.fill(Cell{' ', 0x07});
  for (int r = 0; r < SCREEN_ROWS; ++r) map[r] = static_cast<UCHAR>(r);
}
}  // namespace

ScreenCells ScreenModel::cells() const {
  if (layer_) return layer_->cells;
  ScreenCells out;
  for (int r = 0; r < SCREEN_ROWS; ++r) out[r] = rows_[map_[r]];
  return out;
}

void ScreenModel::open_layer() {
  auto layer = std::make_unique<Layer>();
  for (int r = 0; r < SCREEN_ROWS; ++r) layer->cells[r] = rows_[map_[r]];
  layer->row = row_, layer->col = col_, layer->wrap_pending = wrap_pending_;
  layer_ = std::move(layer);
  ++generation_;
}

void ScreenModel::close_layer() {
  layer_.reset();
  ++generation_;
}

void ScreenModel::reset() {
  blank_rows(rows_, map_);
  blank_rows(other_->rows, other_->map);
  other_->saved = SavedCursor{};
  alternate_ = false;
  row_ = col_ = 0;
  wrap_pending_ = false;
  wrap_ = true;
  host_cursor_ = true;
  top_ = 0;
  bottom_ = SCREEN_ROWS - 1;
  saved_ = SavedCursor{};
  shape_ = VIOCURSORINFO{14, 15, 1, 0};
  pen_ = Pen{};
  attr_ = 0x07;
  origin_ = insert_ = app_cursor_ = app_keypad_ = false;
  graphics_ = {};
  gl_ = 0;
  for (int c = 0; c < SCREEN_COLS; ++c) tab_stops_[c] = c % TAB_WIDTH == 0;
  last_glyph_ = ' ';
  u8_.clear();
  update_fast();
  state_ = ParserState::normal;
  ++generation_;
}

void ScreenModel::update_fast() {
  fast_ = !insert_ && !graphics_[gl_];
}

void ScreenModel::set_cursor(int row, int col) {
  set_cursor_state(row, col, false);
}

void ScreenModel::set_cursor_state(int row, int col, bool wrap_pending) {
  row = std::clamp(row, 0, SCREEN_ROWS - 1);
  col = std::clamp(col, 0, SCREEN_COLS - 1);
  wrap_pending = wrap_pending && wrap_ && col == SCREEN_COLS - 1;
  ++generation_;
  if (layer_) {
    layer_->row = row, layer_->col = col, layer_->wrap_pending = wrap_pending;
    return;
  }
  row_ = row, col_ = col, wrap_pending_ = wrap_pending;
}

// --- the screen's operations ---

void ScreenModel::erase_screen() {
  for (int r = 0; r < SCREEN_ROWS; ++r) erase(r, 0, SCREEN_COLS);
}

void ScreenModel::scroll_up(int top, int bottom, int n) {
  n = std::min(n, bottom - top + 1);
  if (top == 0 && on_scroll_off && !alternate_)
    for (int r = 0; r < n; ++r) on_scroll_off(line(r));
  std::rotate(map_.begin() + top, map_.begin() + top + n, map_.begin() + bottom + 1);
  for (int r = bottom - n + 1; r <= bottom; ++r) erase(r, 0, SCREEN_COLS);
}

void ScreenModel::scroll_down(int top, int bottom, int n) {
  n = std::min(n, bottom - top + 1);
  std::rotate(map_.begin() + top, map_.begin() + bottom + 1 - n, map_.begin() + bottom + 1);
  for (int r = top; r < top + n; ++r) erase(r, 0, SCREEN_COLS);
}

void ScreenModel::line_feed() {
  wrap_pending_ = false;
  if (row_ == bottom_)
    scroll_up(top_, bottom_, 1);
  else if (row_ < SCREEN_ROWS - 1)
    ++row_;
}

void ScreenModel::reverse_index() {
  wrap_pending_ = false;
  if (row_ == top_)
    scroll_down(top_, bottom_, 1);
  else if (row_ > 0)
    --row_;
}

void ScreenModel::glyph(UCHAR c) {
  if (wrap_pending_) {
    wrap_pending_ = false;
    col_ = 0;
    line_feed();
  }
  auto& ln = line(row_);
  if (insert_) std::copy_backward(ln.begin() + col_, ln.end() - 1, ln.end());
  ln[col_] = Cell{c, attr_};
  last_glyph_ = c;
  if (col_ < SCREEN_COLS - 1)
    ++col_;
  else if (wrap_)
    wrap_pending_ = true;
}

void ScreenModel::tab_forward() {
  int c = col_ + 1;
  while (c < SCREEN_COLS - 1 && !tab_stops_[c]) ++c;
  col_ = std::min(c, SCREEN_COLS - 1);
  wrap_pending_ = false;
}

void ScreenModel::home() {
  row_ = origin_ ? top_ : 0;
  col_ = 0;
}

void ScreenModel::alignment_fill() {
  for (int r = 0; r < SCREEN_ROWS; ++r) line(r).fill(Cell{'E', 0x07});
  top_ = 0, bottom_ = SCREEN_ROWS - 1;
  origin_ = false;
  row_ = col_ = 0;
  wrap_pending_ = false;
}

void ScreenModel::column_switch() {
  erase_screen();
  top_ = 0, bottom_ = SCREEN_ROWS - 1;
  home();
  wrap_pending_ = false;
}

void ScreenModel::save_cursor() {
  saved_ = SavedCursor{row_, col_, pen_, graphics_, gl_, origin_};
}

void ScreenModel::restore_cursor() {
  row_ = saved_.row, col_ = saved_.col, pen_ = saved_.pen;
  graphics_ = saved_.graphics, gl_ = saved_.gl, origin_ = saved_.origin;
  update_attr();
  wrap_pending_ = false;
  update_fast();
}

// --- the two screens ---

void ScreenModel::swap_screens() {
  std::swap(rows_, other_->rows);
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
  if (row < 0 || row >= SCREEN_ROWS || col < 0 || col >= SCREEN_COLS || count <= 0) return 0;
  const int k = std::min(count, SCREEN_COLS - col);
  auto& ln = other_->rows[other_->map[row]];
  for (int i = 0; i < k; ++i) ln[col + i] = cells[i];
  return k;
}

void ScreenModel::set_cursor_state_on(int screen, int row, int col, bool wrap_pending) {
  if (screen == screen_in_use() || layer_) {
    set_cursor_state(row, col, wrap_pending);
    return;
  }
  other_->saved.row = std::clamp(row, 0, SCREEN_ROWS - 1);
  other_->saved.col = std::clamp(col, 0, SCREEN_COLS - 1);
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
  for (int k = 0; k < n; ++k) glyph(held[k]);
}

void ScreenModel::utf8_character(char32_t u) {
  const int width = utf8_cell_width(u);
  if (width == 0) return;
  if (width == 2) {
    // A wide character is never split: one that would start in the last column
    // goes whole to the next line, as xterm puts it.
    if (col_ == SCREEN_COLS - 1 && wrap_ && !wrap_pending_) wrap_pending_ = true;
    glyph(STAND_IN_GLYPH);
    glyph(STAND_IN_GLYPH);
    return;
  }
  glyph(cp437_glyph(u));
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
      glyph(c);
      return;
  }
}

// Plain runs are the bulk of received text: stores them straight into the row
// while no wrap is due, without going back through the byte switch. Returns the
// index after the run.
template <bool UTF8>
std::size_t ScreenModel::plain_run(const UCHAR* bytes, std::size_t n, std::size_t j) {
  while (j < n && run_byte<UTF8>(bytes[j])) {
    if (wrap_pending_ || col_ >= SCREEN_COLS - 1) {
      glyph(bytes[j++]);
      continue;
    }
    // Locals: the cells are bytes, which the compiler must assume may alias the
    // members, so these would be reloaded at every store.
    Cell* ln = line(row_).data();
    const UCHAR attr = attr_;
    int col = col_;
    std::size_t k = j;
    const std::size_t end = std::min(n, j + static_cast<std::size_t>(SCREEN_COLS - 1 - col));
    while (k < end && run_byte<UTF8>(bytes[k])) ln[col++] = Cell{bytes[k++], attr};
    col_ = col;
    if (k > j) last_glyph_ = bytes[k - 1];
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
      glyph(graphics_[gl_] ? dec_graphic(c) : c);
    else
      i = (utf8_ ? plain_run<true>(bytes, n, i) : plain_run<false>(bytes, n, i)) - 1;
  } else if (c == ESC) {
    state_ = ParserState::esc;
  } else if (!control(c)) {
    glyph(c);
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
      sequence_byte(c);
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
  if (row < 0 || row >= SCREEN_ROWS || col < 0 || col >= SCREEN_COLS || len <= 0) return 0;
  const int k = std::min(len, SCREEN_COLS - col);
  for (int i = 0; i < k; ++i) window_line(row)[col + i].ch = text[i];
  ++generation_;
  return k;
}

int ScreenModel::write_chars_attr(const UCHAR* text, int len, int row, int col, UCHAR attr) {
  if (row < 0 || row >= SCREEN_ROWS || col < 0 || col >= SCREEN_COLS || len <= 0) return 0;
  const int k = std::min(len, SCREEN_COLS - col);
  for (int i = 0; i < k; ++i) window_line(row)[col + i] = Cell{text[i], attr};
  ++generation_;
  return k;
}

int ScreenModel::write_n_cell(Cell cell, int count, int row, int col) {
  if (row < 0 || row >= SCREEN_ROWS || col < 0 || col >= SCREEN_COLS || count <= 0) return 0;
  const int k = std::min(count, SCREEN_COLS - col);
  for (int i = 0; i < k; ++i) window_line(row)[col + i] = cell;
  ++generation_;
  return k;
}

int ScreenModel::read_cells(Cell* out, int count, int row, int col) const {
  if (row < 0 || row >= SCREEN_ROWS || col < 0 || col >= SCREEN_COLS || count <= 0) return 0;
  const int k = std::min(count, SCREEN_COLS - col);
  for (int i = 0; i < k; ++i) out[i] = row_cells(row)[col + i];
  return k;
}

int ScreenModel::write_cells(const Cell* cells, int count, int row, int col) {
  if (row < 0 || row >= SCREEN_ROWS || col < 0 || col >= SCREEN_COLS || count <= 0) return 0;
  const int k = std::min(count, SCREEN_COLS - col);
  for (int i = 0; i < k; ++i) window_line(row)[col + i] = cells[i];
  ++generation_;
  return k;
}
