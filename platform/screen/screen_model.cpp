// Sequences understood by the teletype writer. As a PC console's ANSI driver:
//   CSI n A/B/C/D   cursor up, down, forward, back (stopping at the edges)
//   CSI r;c H, f    cursor position (1-based; missing parameters are 1)
//   CSI n J         erase in display: 0 to the end, 1 from the start, 2 all (and home)
//   CSI n K         erase in line: 0 to the end, 1 from the start, 2 all
//   CSI ... m       SGR 0 1 5 7 8 22 25 27 30-37 39 40-47 49 90-97 100-107
//                   (38 and 48 with their colour arguments are skipped whole)
//   CSI s / u, ESC 7 / 8   save and restore the cursor (and attribute)
//   CSI =7 h/l, CSI ?7 h/l wrap on and off
//   CSI 6 n         device status report, answered "ESC [ row ; col R"
// and the VT100/xterm subset that full-screen programs on Linux hosts use:
//   CSI ?25 h/l (cursor shown/hidden), CSI t;b r (scrolling region), ESC M (reverse
//   index), ESC D (index), ESC E (next line), ESC c (reset), CSI n L/M (insert and
//   delete lines), CSI n @/P (insert and delete characters), CSI n X (erase
//   characters), CSI n G (column), CSI n d (row), CSI n S/T (scroll the region up
//   and down), CSI n b (repeat the last glyph), CSI n Z (back tab),
//   CSI c and CSI 0 c (device attributes, answered "ESC [ ? 1 ; 2 c"), CSI 5 n
//   (answered "ESC [ 0 n"), CSI ?1 h/l (cursor-key application mode), CSI ?6 h/l
//   (origin mode), CSI 4 h/l (insert mode), ESC H, CSI g, CSI 3 g (tab stops),
//   ESC # 8 (fill with E), ESC ( 0 / ESC ) 0 and ESC ( B / ESC ) B with SO and SI
//   (DEC line drawing in G0 or G1).
// Other character-set designations select ASCII; OSC, DCS, APC, PM and SOS strings
// are consumed up to BEL or ST.
#include "platform/screen/screen_model.hpp"

#include <algorithm>
#include <cstdio>

#include "platform/screen/cp437.hpp"

namespace {
constexpr UCHAR ESC = 0x1B, SO = 0x0E, SI = 0x0F, CAN = 0x18, SUB = 0x1A, DEL = 0x7F;
constexpr UCHAR ANSI_TO_PC[8] = {0, 4, 2, 6, 1, 5, 3, 7};
constexpr int TAB_WIDTH = 8;

// DEC special graphics for 0x5F-0x7E as code page 437 glyphs; the control
// pictures and the scan lines that the PC lacks take the nearest glyph.
constexpr UCHAR DEC_GRAPHICS[32] = {
    ' ',
    0x04,
    0xB1,
    STAND_IN_GLYPH,
    STAND_IN_GLYPH,
    STAND_IN_GLYPH,
    STAND_IN_GLYPH,
    0xF8,
    0xF1,
    STAND_IN_GLYPH,
    STAND_IN_GLYPH,
    0xD9,
    0xBF,
    0xDA,
    0xC0,
    0xC5,
    0xC4,
    0xC4,
    0xC4,
    0xC4,
    0xC4,
    0xC3,
    0xB4,
    0xC1,
    0xC2,
    0xB3,
    0xF3,
    0xF2,
    0xE3,
    STAND_IN_GLYPH,
    0x9C,
    0xFA,
};

UCHAR dec_graphic(UCHAR c) {
  return c >= 0x5F && c <= 0x7E ? DEC_GRAPHICS[c - 0x5F] : c;
}

// Characters a terminal draws in no cell (combining marks, zero-width spaces) and
// those it draws in two (East Asian wide).
bool zero_width(char32_t u) {
  return (u >= 0x0300 && u <= 0x036F) || (u >= 0x200B && u <= 0x200F) ||
         (u >= 0x20D0 && u <= 0x20FF) || (u >= 0xFE00 && u <= 0xFE0F) || (u >= 0x80 && u < 0xA0);
}
bool double_width(char32_t u) {
  return (u >= 0x1100 && u <= 0x115F) || (u >= 0x2E80 && u <= 0xA4CF && u != 0x303F) ||
         (u >= 0xAC00 && u <= 0xD7A3) || (u >= 0xF900 && u <= 0xFAFF) ||
         (u >= 0xFE30 && u <= 0xFE4F) || (u >= 0xFF00 && u <= 0xFF60) ||
         (u >= 0xFFE0 && u <= 0xFFE6) || (u >= 0x1F300 && u <= 0x1F64F) ||
         (u >= 0x1F900 && u <= 0x1F9FF) || (u >= 0x20000 && u <= 0x3FFFD);
}

// Bytes that a plain run may hold: glyphs in one cell each. With UTF-8 only
// ASCII; without, everything from the blank up but DEL.
template <bool UTF8>
inline bool run_byte(UCHAR b) {
  if constexpr (UTF8)
    return static_cast<UCHAR>(b - 0x20) < DEL - 0x20;
  else
    return b >= 0x20 && b != DEL;
}
}  // namespace

ScreenCells ScreenModel::cells() const {
  ScreenCells out;
  for (int r = 0; r < SCREEN_ROWS; ++r) out[r] = rows_[map_[r]];
  return out;
}

void ScreenModel::reset() {
  for (auto& r : rows_) r.fill(Cell{' ', 0x07});
  for (int r = 0; r < SCREEN_ROWS; ++r) map_[r] = static_cast<UCHAR>(r);
  row_ = col_ = 0;
  wrap_pending_ = false;
  wrap_ = true;
  host_cursor_ = true;
  top_ = 0;
  bottom_ = SCREEN_ROWS - 1;
  saved_row_ = saved_col_ = 0;
  saved_attr_ = 0x07;
  shape_ = VIOCURSORINFO{14, 15, 1, 0};
  fg_ = 7;
  bg_ = 0;
  bold_ = blink_ = reverse_ = conceal_ = false;
  attr_ = 0x07;
  origin_ = insert_ = app_cursor_ = false;
  app_keypad_ = false;
  graphics_ = {};
  gl_ = 0;
  saved_graphics_ = {};
  saved_gl_ = 0;
  saved_origin_ = false;
  for (int c = 0; c < SCREEN_COLS; ++c) tab_stops_[c] = c % TAB_WIDTH == 0;
  last_glyph_ = ' ';
  u8_have_ = 0;
  update_fast();
  state_ = State::normal;
  ++generation_;
}

void ScreenModel::update_fast() {
  fast_ = !insert_ && !graphics_[gl_];
}

void ScreenModel::set_cursor(int row, int col) {
  row_ = std::clamp(row, 0, SCREEN_ROWS - 1);
  col_ = std::clamp(col, 0, SCREEN_COLS - 1);
  wrap_pending_ = false;
  ++generation_;
}

void ScreenModel::set_cursor_state(int row, int col, bool wrap_pending) {
  set_cursor(row, col);
  wrap_pending_ = wrap_pending && wrap_ && col_ == SCREEN_COLS - 1;
}

void ScreenModel::erase(int row, int from, int to) {
  from = std::max(from, 0);
  to = std::min(to, SCREEN_COLS);
  // A local blank: the cells are bytes, so a store could change attr_ as far as
  // the compiler knows, and it would be reloaded for every cell.
  const Cell blank{' ', attr_};
  Cell* ln = line(row).data();
  if (from < to) std::fill(ln + from, ln + to, blank);
}

void ScreenModel::scroll_up(int top, int bottom, int n) {
  n = std::min(n, bottom - top + 1);
  if (top == 0 && on_scroll_off)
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

void ScreenModel::save_cursor() {
  saved_row_ = row_, saved_col_ = col_, saved_attr_ = attr_;
  saved_graphics_ = graphics_, saved_gl_ = gl_, saved_origin_ = origin_;
}

void ScreenModel::restore_cursor() {
  row_ = saved_row_, col_ = saved_col_, attr_ = saved_attr_;
  graphics_ = saved_graphics_, gl_ = saved_gl_, origin_ = saved_origin_;
  wrap_pending_ = false;
  update_fast();
}

void ScreenModel::reply(const char* text, int len) {
  if (on_reply && len > 0) on_reply(text, static_cast<std::size_t>(len));
}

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

int ScreenModel::param(int i, int fallback) const {
  if (i >= nparams_ || params_[i] == 0) return fallback;
  return params_[i];
}

void ScreenModel::update_attr() {
  UCHAR fg = static_cast<UCHAR>(fg_ | (bold_ ? 0x08 : 0));
  UCHAR bg = static_cast<UCHAR>(bg_ | (blink_ ? 0x08 : 0));
  if (reverse_) std::swap(fg, bg);
  if (conceal_) fg = bg;
  attr_ = static_cast<UCHAR>(((bg & 0x0F) << 4) | (fg & 0x0F));
}

void ScreenModel::sgr() {
  if (nparams_ == 0) nparams_ = 1, params_[0] = 0;
  for (int i = 0; i < nparams_; ++i) {
    const int p = params_[i];
    if (p == 0) {
      fg_ = 7, bg_ = 0;
      bold_ = blink_ = reverse_ = conceal_ = false;
    } else if (p == 1)
      bold_ = true;
    else if (p == 5)
      blink_ = true;
    else if (p == 7)
      reverse_ = true;
    else if (p == 8)
      conceal_ = true;
    else if (p == 22)
      bold_ = false;
    else if (p == 25)
      blink_ = false;
    else if (p == 27)
      reverse_ = false;
    else if (p == 28)
      conceal_ = false;
    else if (p >= 30 && p <= 37)
      fg_ = ANSI_TO_PC[p - 30];
    else if (p == 39)
      fg_ = 7;
    else if (p >= 40 && p <= 47)
      bg_ = ANSI_TO_PC[p - 40];
    else if (p == 49)
      bg_ = 0;
    else if (p >= 90 && p <= 97)
      fg_ = ANSI_TO_PC[p - 90], bold_ = true;
    else if (p >= 100 && p <= 107)
      bg_ = ANSI_TO_PC[p - 100], blink_ = true;
    else if (p == 38 || p == 48) {
      // Extended colours: 5;n or 2;r;g;b. The indexed ones of the first sixteen map
      // to the PC colours; the others are skipped so their numbers are not misread.
      if (i + 1 < nparams_ && params_[i + 1] == 5 && i + 2 < nparams_) {
        const int n = params_[i + 2];
        if (n < 16) {
          const UCHAR c = ANSI_TO_PC[n & 7];
          if (p == 38)
            fg_ = c, bold_ = n >= 8;
          else
            bg_ = c, blink_ = n >= 8;
        }
        i += 2;
      } else if (i + 1 < nparams_ && params_[i + 1] == 2) {
        i += 4;
      } else {
        i = nparams_;
      }
    }
  }
  update_attr();
}

void ScreenModel::esc_final(UCHAR c) {
  state_ = State::normal;
  switch (c) {
    case '[':
      state_ = State::csi;
      nparams_ = 0;
      have_digit_ = false;
      private_ = 0;
      intermediate_ = false;
      params_.fill(0);
      break;
    case '7':
      save_cursor();
      break;
    case '8':
      restore_cursor();
      break;
    case '=':  // application keypad mode, left by ESC >
    case '>':
      app_keypad_ = c == '=';
      break;
    case 'M':
      reverse_index();
      break;
    case 'D':
      line_feed();
      break;
    case 'E':
      col_ = 0;
      line_feed();
      break;
    case 'H':
      tab_stops_[col_] = true;
      break;
    case 'c': {
      const VIOCURSORINFO shape = shape_;
      reset();
      shape_ = shape;
      break;
    }
    case '(':
      state_ = State::designate_g0;
      break;
    case ')':
      state_ = State::designate_g1;
      break;
    case '#':
      state_ = State::esc_hash;
      break;
    case '*':
    case '+':
    case '%':
      state_ = State::esc_skip_one;
      break;
    case ']':
    case 'P':
    case '_':
    case '^':
    case 'X':
      state_ = State::string;
      break;
    default:
      break;
  }
}

void ScreenModel::set_modes(bool on) {
  for (int i = 0; i < nparams_; ++i) {
    const int p = params_[i];
    if (private_ == '?' || private_ == '=') {
      if (p == 7) wrap_ = on, wrap_pending_ = false;
      if (private_ != '?') continue;
      if (p == 25) host_cursor_ = on;
      if (p == 1) app_cursor_ = on;
      if (p == 6) origin_ = on, home();
    } else if (p == 4) {
      insert_ = on;
    }
  }
  update_fast();
}

void ScreenModel::csi_final(UCHAR c) {
  state_ = State::normal;
  if (have_digit_ || nparams_ > 0) nparams_ = std::min(nparams_ + 1, MAX_PARAMS);
  if (intermediate_) return;
  if (c == 'h' || c == 'l') {
    if (!private_ || private_ == '?' || private_ == '=') set_modes(c == 'h');
    return;
  }
  if (private_) return;
  const int n = param(0, 1);
  if (c == 'b') {
    for (int k = 0; k < std::min(n, SCREEN_COLS * SCREEN_ROWS); ++k) glyph(last_glyph_);
    return;  // the last glyph may leave a wrap pending
  }
  if (c == 'm') {
    sgr();  // the most frequent by far
  } else if (!csi_move(c, n) && !csi_erase(c, n) && !csi_edit(c, n) && !csi_report(c)) {
    switch (c) {
      case 's':
        save_cursor();
        break;
      case 'u':
        restore_cursor();
        break;
      case 'g':
        if (nparams_ == 0 || params_[0] == 0)
          tab_stops_[col_] = false;
        else if (params_[0] == 3)
          tab_stops_.fill(false);
        break;
      default:
        break;
    }
  }
  wrap_pending_ = false;
}

// Cursor moves: A B C D (relative, stopping at the margins it is inside), H f G d
// (absolute, within the region in origin mode), Z (back tab).
bool ScreenModel::csi_move(UCHAR c, int n) {
  const int row_base = origin_ ? top_ : 0;
  const int row_last = origin_ ? bottom_ : SCREEN_ROWS - 1;
  switch (c) {
    case 'A':
      row_ = std::max(row_ >= top_ ? top_ : 0, row_ - n);
      return true;
    case 'B':
      row_ = std::min(row_ <= bottom_ ? bottom_ : SCREEN_ROWS - 1, row_ + n);
      return true;
    case 'C':
      col_ = std::min(SCREEN_COLS - 1, col_ + n);
      return true;
    case 'D':
      col_ = std::max(0, col_ - n);
      return true;
    case 'H':
    case 'f':
      row_ = std::clamp(row_base + param(0, 1) - 1, row_base, row_last);
      col_ = std::clamp(param(1, 1) - 1, 0, SCREEN_COLS - 1);
      return true;
    case 'G':
      col_ = std::clamp(n - 1, 0, SCREEN_COLS - 1);
      return true;
    case 'd':
      row_ = std::clamp(row_base + n - 1, row_base, row_last);
      return true;
    case 'Z':
      for (int k = 0; k < n && col_ > 0; ++k) {
        --col_;
        while (col_ > 0 && !tab_stops_[col_]) --col_;
      }
      return true;
    default:
      return false;
  }
}

// Erases: J (in the display), K (in the line), X (characters).
bool ScreenModel::csi_erase(UCHAR c, int n) {
  const int mode = nparams_ ? params_[0] : 0;
  switch (c) {
    case 'J':
      if (mode == 0) {
        erase(row_, col_, SCREEN_COLS);
        for (int r = row_ + 1; r < SCREEN_ROWS; ++r) erase(r, 0, SCREEN_COLS);
      } else if (mode == 1) {
        for (int r = 0; r < row_; ++r) erase(r, 0, SCREEN_COLS);
        erase(row_, 0, col_ + 1);
      } else if (mode == 2) {
        for (int r = 0; r < SCREEN_ROWS; ++r) erase(r, 0, SCREEN_COLS);
        row_ = col_ = 0;
      }
      return true;
    case 'K':
      if (mode == 0)
        erase(row_, col_, SCREEN_COLS);
      else if (mode == 1)
        erase(row_, 0, col_ + 1);
      else if (mode == 2)
        erase(row_, 0, SCREEN_COLS);
      return true;
    case 'X':
      erase(row_, col_, col_ + n);
      return true;
    default:
      return false;
  }
}

// The region and what moves inside it: r (set the region), S T (scroll it), L M
// (insert and delete lines), @ P (insert and delete characters).
bool ScreenModel::csi_edit(UCHAR c, int n) {
  switch (c) {
    case 'r': {
      const int t = param(0, 1) - 1;
      const int b = param(1, SCREEN_ROWS) - 1;
      if (t < b && b < SCREEN_ROWS) {
        top_ = t, bottom_ = b;
        home();
      }
      return true;
    }
    case 'S':
      if (nparams_ <= 1) scroll_up(top_, bottom_, n);
      return true;
    case 'T':
      if (nparams_ <= 1) scroll_down(top_, bottom_, n);  // more are a mouse report
      return true;
    case 'L':
      if (row_ >= top_ && row_ <= bottom_) scroll_down(row_, bottom_, n), col_ = 0;
      return true;
    case 'M':
      if (row_ >= top_ && row_ <= bottom_) scroll_up(row_, bottom_, n), col_ = 0;
      return true;
    case '@': {
      auto& ln = line(row_);
      const int k = std::min(n, SCREEN_COLS - col_);
      std::copy_backward(ln.begin() + col_, ln.end() - k, ln.end());
      erase(row_, col_, col_ + k);
      return true;
    }
    case 'P': {
      auto& ln = line(row_);
      const int k = std::min(n, SCREEN_COLS - col_);
      std::copy(ln.begin() + col_ + k, ln.end(), ln.begin() + col_);
      erase(row_, SCREEN_COLS - k, SCREEN_COLS);
      return true;
    }
    default:
      return false;
  }
}

// The host's questions: n (status and cursor position), c (device attributes).
bool ScreenModel::csi_report(UCHAR c) {
  if (c == 'n') {
    char answer[24];
    const int row_base = origin_ ? top_ : 0;
    if (nparams_ && params_[0] == 6)
      reply(answer,
            std::snprintf(answer, sizeof answer, "\x1b[%d;%dR", row_ - row_base + 1, col_ + 1));
    else if (nparams_ && params_[0] == 5)
      reply("\x1b[0n", 4);
    return true;
  }
  if (c == 'c') {
    if (nparams_ == 0 || params_[0] == 0) reply("\x1b[?1;2c", 7);
    return true;
  }
  return false;
}

// A byte of a CSI sequence other than a parameter digit (write_tty takes those).
void ScreenModel::csi_byte(UCHAR c) {
  if (c == ';' || c == ':') {
    if (nparams_ < MAX_PARAMS) ++nparams_;
    have_digit_ = false;
  } else if (c >= '<' && c <= '?') {
    private_ = c;
  } else if (c >= 0x20 && c <= 0x2F) {
    intermediate_ = true;
  } else if (c >= 0x40 && c <= 0x7E) {
    if (nparams_ >= MAX_PARAMS) nparams_ = MAX_PARAMS - 1;
    csi_final(c);
  }
}

// --- UTF-8 ---

void ScreenModel::utf8_flush_invalid() {
  // Bytes that did not make a character are shown as themselves.
  const int have = u8_have_;
  u8_have_ = 0;
  for (int k = 0; k < have; ++k) glyph(u8_bytes_[k]);
}

void ScreenModel::utf8_character(char32_t u) {
  if (zero_width(u)) return;
  if (double_width(u)) {
    glyph(STAND_IN_GLYPH);
    glyph(STAND_IN_GLYPH);
    return;
  }
  const int pc = unicode_to_cp437(u);
  glyph(pc >= 0 ? static_cast<UCHAR>(pc) : STAND_IN_GLYPH);
}

void ScreenModel::utf8_byte(UCHAR c) {
  if (u8_have_ == 0) {
    u8_need_ = c >= 0xC2 && c <= 0xDF   ? 2
               : c >= 0xE0 && c <= 0xEF ? 3
               : c >= 0xF0 && c <= 0xF4 ? 4
                                        : 0;
    if (u8_need_ == 0) {
      glyph(c);
      return;
    }
    u8_bytes_[u8_have_++] = c;
    return;
  }
  u8_bytes_[u8_have_++] = c;
  if (u8_have_ < u8_need_) return;
  char32_t u = u8_bytes_[0] & (0x7F >> u8_need_);
  for (int k = 1; k < u8_need_; ++k) u = (u << 6) | (u8_bytes_[k] & 0x3F);
  static constexpr char32_t LEAST[5] = {0, 0, 0x80, 0x800, 0x10000};
  if (u < LEAST[u8_need_] || u > 0x10FFFF || (u >= 0xD800 && u <= 0xDFFF)) {
    utf8_flush_invalid();
    return;
  }
  u8_have_ = 0;
  utf8_character(u);
}

// --- the teletype ---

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
  if (utf8_ && (u8_have_ > 0 || c >= 0x80)) {
    if (u8_have_ > 0 && (c & 0xC0) == 0x80) {
      utf8_byte(c);
      return;
    }
    if (u8_have_ > 0) utf8_flush_invalid();  // cut short: then c on its own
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
    state_ = State::esc;
  } else if (!control(c)) {
    glyph(c);
  }
}

// A control inside a sequence: ESC starts a new one, CAN and SUB abandon it, and
// the others act where they stand while the sequence goes on. Returns false in a
// string, whose own rules apply.
bool ScreenModel::sequence_control(UCHAR c) {
  if (state_ == State::string || state_ == State::string_esc) return false;
  if (c == ESC)
    state_ = State::esc;
  else if (c == CAN || c == SUB)
    state_ = State::normal;
  else
    control(c);
  return true;
}

void ScreenModel::write_tty(const UCHAR* bytes, std::size_t n) {
  ++generation_;
  for (std::size_t i = 0; i < n; ++i) {
    const UCHAR c = bytes[i];
    if (state_ == State::normal) {
      normal_byte(bytes, n, i);
      continue;
    }
    if ((c < 0x20 || c == DEL) && sequence_control(c)) continue;
    switch (state_) {
      case State::esc:
        esc_final(c);
        break;
      case State::esc_skip_one:
        state_ = State::normal;
        break;
      case State::esc_hash:
        state_ = State::normal;
        if (c == '8') alignment_fill();
        break;
      case State::designate_g0:
      case State::designate_g1:
        if (c >= 0x20 && c <= 0x2F) break;  // an intermediate: the set's name goes on
        graphics_[state_ == State::designate_g1 ? 1 : 0] = c == '0';
        state_ = State::normal;
        update_fast();
        break;
      case State::csi:
        if (c >= '0' && c <= '9') {
          // Parameter digits are most of a sequence's bytes: kept out of the call.
          if (nparams_ < MAX_PARAMS)
            params_[nparams_] = std::min(PARAM_CAP, params_[nparams_] * 10 + (c - '0'));
          have_digit_ = true;
        } else {
          csi_byte(c);
        }
        break;
      case State::string:
        if (c == 0x07)
          state_ = State::normal;
        else if (c == ESC)
          state_ = State::string_esc;
        else if (c == CAN || c == SUB)
          state_ = State::normal;
        break;
      case State::string_esc:
        state_ = c == '\\' ? State::normal : State::string;
        break;
      case State::normal:
        break;
    }
  }
}

int ScreenModel::write_chars(const UCHAR* text, int len, int row, int col) {
  if (row < 0 || row >= SCREEN_ROWS || col < 0 || col >= SCREEN_COLS || len <= 0) return 0;
  const int k = std::min(len, SCREEN_COLS - col);
  for (int i = 0; i < k; ++i) line(row)[col + i].ch = text[i];
  ++generation_;
  return k;
}

int ScreenModel::write_chars_attr(const UCHAR* text, int len, int row, int col, UCHAR attr) {
  if (row < 0 || row >= SCREEN_ROWS || col < 0 || col >= SCREEN_COLS || len <= 0) return 0;
  const int k = std::min(len, SCREEN_COLS - col);
  for (int i = 0; i < k; ++i) line(row)[col + i] = Cell{text[i], attr};
  ++generation_;
  return k;
}

int ScreenModel::write_n_cell(Cell cell, int count, int row, int col) {
  if (row < 0 || row >= SCREEN_ROWS || col < 0 || col >= SCREEN_COLS || count <= 0) return 0;
  const int k = std::min(count, SCREEN_COLS - col);
  for (int i = 0; i < k; ++i) line(row)[col + i] = cell;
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
  for (int i = 0; i < k; ++i) line(row)[col + i] = cells[i];
  ++generation_;
  return k;
}
