// Sequences understood by the teletype writer. As a PC console's ANSI driver:
//   CSI n A/B/C/D   cursor up, down, forward, back (stopping at the edges)
//   CSI r;c H, f    cursor position (1-based; missing parameters are 1)
//   CSI n J         erase in display: 0 to the end, 1 from the start, 2 all (and home)
//   CSI n K         erase in line: 0 to the end, 1 from the start, 2 all
//   CSI ... m       SGR 0 1 5 7 8 22 25 27 30-37 39 40-47 49 90-97 100-107
//                   (38 and 48 with their colour arguments are skipped whole)
//   CSI s / u, ESC 7 / 8   save and restore the cursor (and attribute)
//   CSI =7 h/l, CSI ?7 h/l wrap on and off
//   CSI 6 n         device status report, answered "ESC [ row ; col R" as typed keys
// and the VT100/xterm subset that full-screen programs on Linux hosts use:
//   CSI ?25 h/l (cursor shown/hidden), CSI t;b r (scrolling region), ESC M (reverse
//   index), ESC D (index), ESC E (next line), ESC c (reset), CSI n L/M (insert and
//   delete lines), CSI n @/P (insert and delete characters), CSI n X (erase
//   characters), CSI n G (column), CSI n d (row).
// Character-set designations (ESC ( x and the like) are consumed with their
// argument; OSC, DCS, APC, PM and SOS strings are consumed up to BEL or ST.
#include "platform/screen/screen_model.hpp"

#include <algorithm>
#include <cstdio>

namespace {
constexpr UCHAR ESC = 0x1B;
constexpr UCHAR ANSI_TO_PC[8] = {0, 4, 2, 6, 1, 5, 3, 7};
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
  state_ = State::normal;
  ++generation_;
}

void ScreenModel::set_cursor(int row, int col) {
  row_ = std::clamp(row, 0, SCREEN_ROWS - 1);
  col_ = std::clamp(col, 0, SCREEN_COLS - 1);
  wrap_pending_ = false;
  ++generation_;
}

void ScreenModel::erase(int row, int from, int to) {
  from = std::max(from, 0);
  to = std::min(to, SCREEN_COLS);
  auto& ln = line(row);
  for (int c = from; c < to; ++c) ln[c] = Cell{' ', attr_};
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
  line(row_)[col_] = Cell{c, attr_};
  if (col_ < SCREEN_COLS - 1)
    ++col_;
  else if (wrap_)
    wrap_pending_ = true;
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
      saved_row_ = row_, saved_col_ = col_, saved_attr_ = attr_;
      break;
    case '8':
      row_ = saved_row_, col_ = saved_col_, attr_ = saved_attr_;
      wrap_pending_ = false;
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
    case 'c': {
      const VIOCURSORINFO shape = shape_;
      reset();
      shape_ = shape;
      break;
    }
    case '(':
    case ')':
    case '*':
    case '+':
    case '#':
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

void ScreenModel::csi_final(UCHAR c) {
  state_ = State::normal;
  if (have_digit_ || nparams_ > 0) nparams_ = std::min(nparams_ + 1, MAX_PARAMS);
  if (intermediate_) return;
  if (private_ == '?' || private_ == '=') {
    const bool on = c == 'h';
    if (c != 'h' && c != 'l') return;
    for (int i = 0; i < nparams_; ++i) {
      if (params_[i] == 7) wrap_ = on, wrap_pending_ = false;
      if (params_[i] == 25 && private_ == '?') host_cursor_ = on;
    }
    return;
  }
  if (private_) return;
  const int n = param(0, 1);
  switch (c) {
    case 'A':
      row_ = std::max(row_ >= top_ ? top_ : 0, row_ - n);
      break;
    case 'B':
      row_ = std::min(row_ <= bottom_ ? bottom_ : SCREEN_ROWS - 1, row_ + n);
      break;
    case 'C':
      col_ = std::min(SCREEN_COLS - 1, col_ + n);
      break;
    case 'D':
      col_ = std::max(0, col_ - n);
      break;
    case 'H':
    case 'f':
      row_ = std::clamp(param(0, 1) - 1, 0, SCREEN_ROWS - 1);
      col_ = std::clamp(param(1, 1) - 1, 0, SCREEN_COLS - 1);
      break;
    case 'G':
      col_ = std::clamp(n - 1, 0, SCREEN_COLS - 1);
      break;
    case 'd':
      row_ = std::clamp(n - 1, 0, SCREEN_ROWS - 1);
      break;
    case 'J': {
      const int mode = nparams_ ? params_[0] : 0;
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
      break;
    }
    case 'K': {
      const int mode = nparams_ ? params_[0] : 0;
      if (mode == 0)
        erase(row_, col_, SCREEN_COLS);
      else if (mode == 1)
        erase(row_, 0, col_ + 1);
      else if (mode == 2)
        erase(row_, 0, SCREEN_COLS);
      break;
    }
    case 'X':
      erase(row_, col_, col_ + n);
      break;
    case 'm':
      sgr();
      break;
    case 's':
      saved_row_ = row_, saved_col_ = col_, saved_attr_ = attr_;
      break;
    case 'u':
      row_ = saved_row_, col_ = saved_col_, attr_ = saved_attr_;
      break;
    case 'n':
      if (nparams_ && params_[0] == 6 && on_reply) {
        char reply[24];
        const int len = std::snprintf(reply, sizeof reply, "\x1b[%d;%dR", row_ + 1, col_ + 1);
        on_reply(reply, static_cast<std::size_t>(len));
      }
      break;
    case 'r': {
      const int t = param(0, 1) - 1;
      const int b = param(1, SCREEN_ROWS) - 1;
      if (t < b && b < SCREEN_ROWS) {
        top_ = t, bottom_ = b;
        row_ = col_ = 0;
      }
      break;
    }
    case 'L':
      if (row_ >= top_ && row_ <= bottom_) scroll_down(row_, bottom_, n), col_ = 0;
      break;
    case 'M':
      if (row_ >= top_ && row_ <= bottom_) scroll_up(row_, bottom_, n), col_ = 0;
      break;
    case '@': {
      auto& ln = line(row_);
      const int k = std::min(n, SCREEN_COLS - col_);
      std::copy_backward(ln.begin() + col_, ln.end() - k, ln.end());
      erase(row_, col_, col_ + k);
      break;
    }
    case 'P': {
      auto& ln = line(row_);
      const int k = std::min(n, SCREEN_COLS - col_);
      std::copy(ln.begin() + col_ + k, ln.end(), ln.begin() + col_);
      erase(row_, SCREEN_COLS - k, SCREEN_COLS);
      break;
    }
    default:
      break;
  }
  wrap_pending_ = false;
}

void ScreenModel::write_tty(const UCHAR* bytes, std::size_t n) {
  ++generation_;
  for (std::size_t i = 0; i < n; ++i) {
    const UCHAR c = bytes[i];
    switch (state_) {
      case State::normal:
        switch (c) {
          case '\r':
            col_ = 0, wrap_pending_ = false;
            break;
          case '\n':
            line_feed();
            break;
          case '\b':
            if (col_ > 0) --col_;
            wrap_pending_ = false;
            break;
          case '\t':
            col_ = std::min(SCREEN_COLS - 1, (col_ / 8 + 1) * 8);
            wrap_pending_ = false;
            break;
          case 0x07:
            if (on_bell) on_bell();
            break;
          case ESC:
            state_ = State::esc;
            break;
          default: {
            // Plain runs are the bulk of received text: store them straight into
            // the row while no wrap is due, without going back through the switch.
            std::size_t j = i + 1;
            glyph(c);
            while (j < n && bytes[j] >= 0x20) {
              if (wrap_pending_ || col_ >= SCREEN_COLS - 1) {
                glyph(bytes[j++]);
                continue;
              }
              // Locals: the cells are bytes, which the compiler must assume may
              // alias the members, so these would be reloaded at every store.
              Cell* ln = line(row_).data();
              const UCHAR attr = attr_;
              int col = col_;
              std::size_t k = j;
              const std::size_t end =
                  std::min(n, j + static_cast<std::size_t>(SCREEN_COLS - 1 - col));
              while (k < end && bytes[k] >= 0x20) ln[col++] = Cell{bytes[k++], attr};
              col_ = col;
              j = k;
            }
            i = j - 1;
            break;
          }
        }
        break;
      case State::esc:
        esc_final(c);
        break;
      case State::esc_skip_one:
        state_ = State::normal;
        break;
      case State::csi:
        if (c >= '0' && c <= '9') {
          if (nparams_ < MAX_PARAMS) {
            params_[nparams_] = std::min(PARAM_CAP, params_[nparams_] * 10 + (c - '0'));
          }
          have_digit_ = true;
        } else if (c == ';' || c == ':') {
          if (nparams_ < MAX_PARAMS) ++nparams_;
          have_digit_ = false;
        } else if (c >= '<' && c <= '?') {
          private_ = c;
        } else if (c >= 0x20 && c <= 0x2F) {
          intermediate_ = true;
        } else if (c >= 0x40 && c <= 0x7E) {
          if (nparams_ >= MAX_PARAMS) nparams_ = MAX_PARAMS - 1;
          csi_final(c);
        } else if (c == ESC) {
          state_ = State::esc;  // a sequence cut short by a new one
        } else if (c == 0x18 || c == 0x1A) {
          state_ = State::normal;  // CAN and SUB abandon a sequence
        }
        // other control characters inside a sequence are ignored
        break;
      case State::string:
        if (c == 0x07)
          state_ = State::normal;
        else if (c == ESC)
          state_ = State::string_esc;
        else if (c == 0x18 || c == 0x1A)
          state_ = State::normal;
        break;
      case State::string_esc:
        state_ = c == '\\' ? State::normal : State::string;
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
