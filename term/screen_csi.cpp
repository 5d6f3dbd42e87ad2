#include "term/screen_csi.hpp"

#include <algorithm>
#include <cstdio>
#include <utility>

#include "term/screen_colours.hpp"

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

// 38, 48 or 58 at parameter i with its colour arguments: 5;n or 2;r;g;b. Indexed
// colours 0-15 are the sixteen colours themselves (bold still brightens a dark
// one); the others and direct colours are kept as sent. Returns the index of the
// colour's last parameter; an unknown form ends the SGR, so its numbers are not
// misread. 58 (the underline's colour) is read and passed over.
int ScreenModel::sgr_extended_colour(int i) {
  const int which = csi_.values[i];
  int form, args, count;
  const int last = sgr_colour_arguments(i, &form, &args, &count);
  Colour colour;
  bool given = false;
  if (form == 5 && count >= 1 && csi_.values[args] <= 255) {
    const int n = csi_.values[args];
    colour = n < 16 ? Colour::pc(ansi_to_pc_colour(n)) : Colour::indexed(n);
    given = true;
  } else if (form == 2 && count >= 3) {
    const auto c = [&](int k) { return std::clamp(csi_.values[args + k], 0, 255); };
    colour = Colour::rgb(c(0), c(1), c(2));
    given = true;
  }
  if (given && which == 38) pen_.fg = colour;
  if (given && which == 48) pen_.bg = colour;
  return last;
}

// One SGR number without arguments of its own.
inline void ScreenModel::sgr_number(int p) {
  // The attributes that the numbers below 22 set (1-9, 21) and that 22-29 end.
  static constexpr std::uint16_t SETS[22] = {0,
                                             ATTR_BOLD,
                                             ATTR_DIM,
                                             ATTR_ITALIC,
                                             ATTR_UNDERLINE,
                                             ATTR_BLINK,
                                             ATTR_BLINK,
                                             ATTR_INVERSE,
                                             ATTR_INVISIBLE,
                                             ATTR_STRIKE,
                                             0,
                                             0,
                                             0,
                                             0,
                                             0,
                                             0,
                                             0,
                                             0,
                                             0,
                                             0,
                                             0,
                                             ATTR_UNDERLINE};
  static constexpr std::uint16_t ENDS[8] = {ATTR_BOLD | ATTR_DIM, ATTR_ITALIC, ATTR_UNDERLINE,
                                            ATTR_BLINK,           0,           ATTR_INVERSE,
                                            ATTR_INVISIBLE,       ATTR_STRIKE};
  if (p == 0)
    pen_ = Pen{};
  else if (p < 22)
    pen_.attrs |= SETS[p];
  else if (p < 30)
    pen_.attrs &= static_cast<std::uint16_t>(~ENDS[p - 22]);
  else if (p >= 30 && p <= 37)
    pen_.fg = Colour::pc(ansi_to_pc_colour(p - 30));
  else if (p == 39)
    pen_.fg = Colour::terminal();
  else if (p >= 40 && p <= 47)
    pen_.bg = Colour::pc(ansi_to_pc_colour(p - 40));
  else if (p == 49)
    pen_.bg = Colour::terminal();
  else if (p >= 90 && p <= 97)
    pen_.fg = Colour::pc(ansi_to_pc_colour(p - 90 + 8));
  else if (p >= 100 && p <= 107)
    pen_.bg = Colour::pc(ansi_to_pc_colour(p - 100 + 8));
}

void ScreenModel::sgr() {
  if (csi_.count == 0) csi_.count = 1, csi_.values[0] = 0;
  const Pen was = pen_;
  for (int i = 0; i < csi_.count; ++i) {
    const int p = csi_.values[i];
    if (p == 38 || p == 48 || p == 58) {
      i = sgr_extended_colour(i);
      continue;
    }
    // 4:0 ends the underline; 4:1 to 4:5 (single, double, curly, dotted, dashed)
    // are all drawn as one.
    if (p == 4 && csi_.is_sub(i + 1))
      sgr_number(csi_.values[i + 1] == 0 ? 24 : 4);
    else
      sgr_number(p);
    // Sub-parameters of any other are not SGR numbers.
    i = csi_.group_end(i);
  }
  if (!(pen_ == was)) pen_id_ = style_id(pen_);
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
  if (marker == '>' && c == 'c') {
    // As xterm with the VT100 identity: xterm's patch number 95 asks a program
    // for none of the later xterm's colour and selection queries.
    if (csi_.given(0) == 0) reply("\x1b[>0;95;0c", 10);
    return;
  }
  if (marker) return;
  const int n = csi_.get(0, 1);
  if (c == 'b') {
    const bool wide = char_width(Cell{last_glyph_}.base()) == 2;
    for (int k = 0; k < std::min(n, width_ * height_); ++k)
      wide ? wide_glyph(last_glyph_) : glyph(last_glyph_);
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
  const int row_last = origin_ ? bottom_ : height_ - 1;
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
      row_ = std::min(row_ <= bottom_ ? bottom_ : height_ - 1, row_ + n);
      return true;
    case 'C':
    case 'a':
      col_ = std::min(width_ - 1, col_ + n);
      return true;
    case 'D':
      col_ = std::max(0, col_ - n);
      return true;
    case 'H':
    case 'f':
      row_ = std::clamp(row_base + csi_.get(0, 1) - 1, row_base, row_last);
      col_ = std::clamp(csi_.get(1, 1) - 1, 0, width_ - 1);
      return true;
    case 'G':
    case '`':
      col_ = std::clamp(n - 1, 0, width_ - 1);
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
        erase(row_, col_, width_);
        for (int r = row_ + 1; r < height_; ++r) erase(r, 0, width_);
      } else if (mode == 1) {
        for (int r = 0; r < row_; ++r) erase(r, 0, width_);
        erase(row_, 0, col_ + 1);
      } else if (mode == 2) {
        erase_screen();
        row_ = col_ = 0;
      }
      return true;
    case 'K':
      if (mode == 0)
        erase(row_, col_, width_);
      else if (mode == 1)
        erase(row_, 0, col_ + 1);
      else if (mode == 2)
        erase(row_, 0, width_);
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
      const int b = csi_.get(1, height_) - 1;
      if (t < b && b < height_) {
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
      const int k = std::min(n, width_ - col_);
      std::copy_backward(ln.begin() + col_, ln.end() - k, ln.end());
      erase(row_, col_, col_ + k);
      return true;
    }
    case 'P': {
      auto& ln = line(row_);
      const int k = std::min(n, width_ - col_);
      std::copy(ln.begin() + col_ + k, ln.end(), ln.begin() + col_);
      erase(row_, width_ - k, width_);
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
  if (c == 't') {
    report_size(csi_.given(0));
    return true;
  }
  return false;
}

// The window operations a host asks the size with, answered as xterm does. The
// pixel sizes are those of cells of 8 x 16 pixels.
void ScreenModel::report_size(int what) {
  constexpr int CELL_WIDTH = 8, CELL_HEIGHT = 16;
  char answer[32];
  int len = 0;
  if (what == 18)
    len = std::snprintf(answer, sizeof answer, "\x1b[8;%d;%dt", height_, width_);
  else if (what == 19)
    len = std::snprintf(answer, sizeof answer, "\x1b[9;%d;%dt", height_, width_);
  else if (what == 14)
    len = std::snprintf(answer, sizeof answer, "\x1b[4;%d;%dt", height_ * CELL_HEIGHT,
                        width_ * CELL_WIDTH);
  else if (what == 16)
    len = std::snprintf(answer, sizeof answer, "\x1b[6;%d;%dt", CELL_HEIGHT, CELL_WIDTH);
  reply(answer, len);
}
