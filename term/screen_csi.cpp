#include "term/screen_csi.hpp"

#include <algorithm>
#include <cstdio>
#include <utility>

#include "term/screen_colours.hpp"

void ScreenModel::update_attr() {
  UCHAR fg = static_cast<UCHAR>(pen_.fg | (pen_.bold ? 0x08 : 0));
  UCHAR bg = static_cast<UCHAR>(pen_.bg | (pen_.blink ? 0x08 : 0));
  if (pen_.reverse) std::swap(fg, bg);
  if (pen_.conceal) fg = bg;
  attr_ = static_cast<UCHAR>(((bg & 0x0F) << 4) | (fg & 0x0F));
}

// Where the colour of the 38 or 48 at parameter i is: its form (5 or 2, -1 when
// missing), the index of its first argument and how many the sequence holds for
// it. As xterm reads them: all separated by semicolons (38;5;n, 38;2;r;g;b), or
// by colons after the 38 or after the form (38:5:n, 38;2:r:g:b), where a direct
// colour with four arguments starts with a colour space that is passed over
// (38:2::r:g:b). Returns the index of the colour's last parameter.
int ScreenModel::sgr_colour_arguments(int i, int* form, int* args, int* count) const {
  *form = i + 1 < csi_.count ? csi_.values[i + 1] : -1;
  *args = i + 2;
  if (!csi_.is_sub(i + 1) && !csi_.is_sub(i + 2)) {
    const int need = *form == 5 ? 1 : 3;
    *count = std::max(0, std::min(need, csi_.count - *args));
    return *form == 5 || *form == 2 ? i + 1 + need : csi_.count;
  }
  // The colon forms end with their group: what follows is SGR again.
  const int last = csi_.group_end(i + 1);
  *count = last - (i + 1);
  if (*form == 2 && *count >= 4) ++*args, --*count;
  return last;
}

// 38 or 48 at parameter i with its colour arguments: 5;n or 2;r;g;b. Indexed
// colours 0-15 are the sixteen colours themselves (bold still brightens a dark
// one); the others and direct colours take the nearest PC colour. Returns the
// index of the colour's last parameter; an unknown form ends the SGR, so its
// numbers are not misread.
int ScreenModel::sgr_extended_colour(int i) {
  const bool foreground = csi_.values[i] == 38;
  int form, args, count;
  const int last = sgr_colour_arguments(i, &form, &args, &count);
  int colour = -1;
  if (form == 5 && count >= 1)
    colour = xterm_to_pc_colour(csi_.values[args]);
  else if (form == 2 && count >= 3)
    colour = rgb_to_pc_colour(csi_.values[args], csi_.values[args + 1], csi_.values[args + 2]);
  if (colour >= 0) (foreground ? pen_.fg : pen_.bg) = static_cast<UCHAR>(colour);
  return last;
}

void ScreenModel::sgr() {
  if (csi_.count == 0) csi_.count = 1, csi_.values[0] = 0;
  for (int i = 0; i < csi_.count; ++i) {
    const int p = csi_.values[i];
    if (p == 38 || p == 48) {
      i = sgr_extended_colour(i);
      continue;
    }
    if (p == 0)
      pen_ = Pen{};
    else if (p == 1)
      pen_.bold = true;
    else if (p == 5)
      pen_.blink = true;
    else if (p == 7)
      pen_.reverse = true;
    else if (p == 8)
      pen_.conceal = true;
    else if (p == 22)
      pen_.bold = false;
    else if (p == 25)
      pen_.blink = false;
    else if (p == 27)
      pen_.reverse = false;
    else if (p == 28)
      pen_.conceal = false;
    else if (p >= 30 && p <= 37)
      pen_.fg = ansi_to_pc_colour(p - 30);
    else if (p == 39)
      pen_.fg = 7;
    else if (p >= 40 && p <= 47)
      pen_.bg = ansi_to_pc_colour(p - 40);
    else if (p == 49)
      pen_.bg = 0;
    else if (p >= 90 && p <= 97)
      pen_.fg = ansi_to_pc_colour(p - 90 + 8);
    else if (p >= 100 && p <= 107)
      pen_.bg = ansi_to_pc_colour(p - 100 + 8);
    // Sub-parameters of any other (4:3, a curly underline) are not SGR numbers.
    i = csi_.group_end(i);
  }
  update_attr();
}

void ScreenModel::set_modes(bool on) {
  const UCHAR marker = csi_.private_marker;
  for (int i = 0; i < csi_.count; ++i) {
    const int p = csi_.values[i];
    if (marker == '?' || marker == '=') {
      if (p == 7) wrap_ = on, wrap_pending_ = false;
      if (marker != '?') continue;
      if (p == 25) host_cursor_ = on;
      if (p == 1) app_cursor_ = on;
      if (p == 3) column_switch();
      if (p == 6) origin_ = on, home();
      if (p == 47 || p == 1047 || p == 1049) switch_screen(p, on);
      if (p == 1048) on ? save_cursor() : restore_cursor();
    } else if (p == 4) {
      insert_ = on;
    }
  }
  update_fast();
}

void ScreenModel::csi_final(UCHAR c) {
  state_ = ParserState::normal;
  if (csi_.have_digit || csi_.count > 0)
    csi_.count = std::min(csi_.count + 1, CsiParams::MAX_PARAMS);
  if (csi_.intermediate) return;
  const UCHAR marker = csi_.private_marker;
  if (c == 'h' || c == 'l') {
    if (!marker || marker == '?' || marker == '=') set_modes(c == 'h');
    return;
  }
  if (marker) return;
  const int n = csi_.get(0, 1);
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
        if (csi_.given(0) == 0)
          tab_stops_[col_] = false;
        else if (csi_.given(0) == 3)
          tab_stops_.fill(false);
        break;
      default:
        break;
    }
  }
  wrap_pending_ = false;
}

// Cursor moves: A B e E F (rows, stopping at the margins they are inside; E and F
// also to column 1), C a D (columns), H f G ` d (absolute, rows within the region
// in origin mode), Z (back tab).
bool ScreenModel::csi_move(UCHAR c, int n) {
  const int row_base = origin_ ? top_ : 0;
  const int row_last = origin_ ? bottom_ : SCREEN_ROWS - 1;
  switch (c) {
    case 'F':
      col_ = 0;
      [[fallthrough]];
    case 'A':
      row_ = std::max(row_ >= top_ ? top_ : 0, row_ - n);
      return true;
    case 'E':
      col_ = 0;
      [[fallthrough]];
    case 'B':
    case 'e':
      row_ = std::min(row_ <= bottom_ ? bottom_ : SCREEN_ROWS - 1, row_ + n);
      return true;
    case 'C':
    case 'a':
      col_ = std::min(SCREEN_COLS - 1, col_ + n);
      return true;
    case 'D':
      col_ = std::max(0, col_ - n);
      return true;
    case 'H':
    case 'f':
      row_ = std::clamp(row_base + csi_.get(0, 1) - 1, row_base, row_last);
      col_ = std::clamp(csi_.get(1, 1) - 1, 0, SCREEN_COLS - 1);
      return true;
    case 'G':
    case '`':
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
  const int mode = csi_.given(0);
  switch (c) {
    case 'J':
      if (mode == 0) {
        erase(row_, col_, SCREEN_COLS);
        for (int r = row_ + 1; r < SCREEN_ROWS; ++r) erase(r, 0, SCREEN_COLS);
      } else if (mode == 1) {
        for (int r = 0; r < row_; ++r) erase(r, 0, SCREEN_COLS);
        erase(row_, 0, col_ + 1);
      } else if (mode == 2) {
        erase_screen();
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
      const int t = csi_.get(0, 1) - 1;
      const int b = csi_.get(1, SCREEN_ROWS) - 1;
      if (t < b && b < SCREEN_ROWS) {
        top_ = t, bottom_ = b;
        home();
      }
      return true;
    }
    case 'S':
      if (csi_.count <= 1) scroll_up(top_, bottom_, n);
      return true;
    case 'T':
      if (csi_.count <= 1) scroll_down(top_, bottom_, n);  // more are a mouse report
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
// Each request is answered on its own, with the cursor as it stands at it.
bool ScreenModel::csi_report(UCHAR c) {
  if (c == 'n') {
    char answer[24];
    const int row_base = origin_ ? top_ : 0;
    if (csi_.given(0) == 6)
      reply(answer,
            std::snprintf(answer, sizeof answer, "\x1b[%d;%dR", row_ - row_base + 1, col_ + 1));
    else if (csi_.given(0) == 5)
      reply("\x1b[0n", 4);
    return true;
  }
  if (c == 'c') {
    if (csi_.given(0) == 0) reply("\x1b[?1;2c", 7);
    return true;
  }
  return false;
}
