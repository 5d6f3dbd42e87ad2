#include "platform/linux/console_cells.hpp"

#include "term/cp437.hpp"
#include "term/screen_charsets.hpp"
#include "term/screen_colours.hpp"

namespace console_parts {
namespace {

int curses_colour(const Console& c, Colour col) {
  return terminal_colour(c.depth, col);
}

// A style of the PC colours only: its attribute byte's pair, kept by byte. The
// terminal's own colours for grey on black.
int pc_pair(Console& c, UCHAR attr) {
  if (attr == 0x07 || c.depth == ColourDepth::none) return 0;
  int& p = c.pairs[attr];
  if (p >= 0) return p;
  p = alloc_pair(curses_colour(c, Colour::pc(attr & 15)), curses_colour(c, Colour::pc(attr >> 4)));
  if (p < 0) p = 0;
  return p;
}

bool pc_colours(const Style& s) {
  return s.fg.is_pc() && s.bg.is_pc();
}

int pair_for(Console& c, const Style& s) {
  if (pc_colours(s)) return pc_pair(c, s.pc_attr());
  if (c.depth == ColourDepth::none) return 0;
  const int p = alloc_pair(curses_colour(c, s.fg), curses_colour(c, s.bg));
  return p < 0 ? 0 : p;
}

// The attributes the terminal is asked for. A style of two PC colours (the
// program's windows, the host's SGR 30-37 with 40-47) carries bold, blink,
// inverse and invisible in its colours (pc_attr), as the PC showed them; the
// others (the terminal's own colours, 256 and direct ones) take them as the
// terminal's attributes, as xterm draws them.
attr_t video_attrs(const Console& c, const Style& s) {
  attr_t a = A_NORMAL;
  if (s.attrs & ATTR_UNDERLINE) a |= A_UNDERLINE;
  if (s.attrs & ATTR_ITALIC) a |= A_ITALIC;
  if (s.attrs & ATTR_DIM) a |= A_DIM;
  if (!pc_colours(s)) {
    if (s.attrs & ATTR_BOLD) a |= A_BOLD;
    if (s.attrs & ATTR_BLINK) a |= A_BLINK;
    if (s.attrs & ATTR_INVERSE) a |= A_REVERSE;
    if (s.attrs & ATTR_INVISIBLE) a |= A_INVIS;
    return a;
  }
  const UCHAR attr = s.pc_attr();
  if (attr == 0x07) return a;
  if (c.depth == ColourDepth::none) {
    if (attr & 0x70) a |= A_REVERSE;
    if (attr & 0x08) a |= A_BOLD;
    return a;
  }
  if (c.depth == ColourDepth::eight && (attr & 0x08)) a |= A_BOLD;
  return a;
}

chtype acs_for(char32_t u) {
  switch (u) {
    case U'─':
    case U'═':
      return ACS_HLINE;
    case U'│':
    case U'║':
      return ACS_VLINE;
    case U'┌':
    case U'╔':
    case U'╒':
    case U'╓':
      return ACS_ULCORNER;
    case U'┐':
    case U'╗':
    case U'╕':
    case U'╖':
      return ACS_URCORNER;
    case U'└':
    case U'╚':
    case U'╘':
    case U'╙':
      return ACS_LLCORNER;
    case U'┘':
    case U'╝':
    case U'╛':
    case U'╜':
      return ACS_LRCORNER;
    case U'├':
    case U'╠':
    case U'╞':
    case U'╟':
      return ACS_LTEE;
    case U'┤':
    case U'╣':
    case U'╡':
    case U'╢':
      return ACS_RTEE;
    case U'┬':
    case U'╦':
    case U'╤':
    case U'╥':
      return ACS_TTEE;
    case U'┴':
    case U'╩':
    case U'╧':
    case U'╨':
      return ACS_BTEE;
    case U'┼':
    case U'╬':
    case U'╪':
    case U'╫':
      return ACS_PLUS;
    case U'░':
    case U'▒':
      return ACS_CKBOARD;
    case U'▓':
    case U'█':
      return ACS_BLOCK;
    default:
      return 0;
  }
}

}  // namespace

// A character the terminal cannot take as it is (a control, a tail) drawn as a
// blank; one it has no glyph for, as the nearest code page 437 glyph's.
void draw_cell(Console& c, int r, int col, const Cell& cell) {
  if (cell.width == 0) return;  // drawn with the wide character before it
  int pair = pair_for(c, cell.style());
  const attr_t a = video_attrs(c, cell.style());
  const char32_t base = cell.base();
  if (c.utf8) {
    wchar_t w[CCHARW_MAX + 1] = {};
    int n = 0;
    for (char32_t u : cell_code_points(cell.ch)) {
      if (n == CCHARW_MAX) break;
      w[n++] = static_cast<wchar_t>(u);
    }
    if (n == 0 || base < 0x20 || (base >= 0x7F && base < 0xA0)) w[0] = L' ', n = 1;
    w[n] = 0;
    cchar_t cc;
    if (setcchar(&cc, w, a, 0, &pair) == ERR) {
      const wchar_t blank[2] = {L' ', 0};
      setcchar(&cc, blank, a, 0, &pair);
    }
    mvadd_wch(r, col, &cc);
    return;
  }
  const UCHAR pc = cp437_glyph(base);
  chtype ch = acs_for(cp437_to_unicode(pc));
  if (ch == 0) ch = static_cast<UCHAR>(cp437_to_ascii(pc));
  attr_set(a, 0, &pair);
  mvaddch(r, col, ch | a);
  if (cell.width == 2 && col + 1 < COLS) mvaddch(r, col + 1, ' ' | a);
  attr_set(A_NORMAL, 0, nullptr);
}

}  // namespace console_parts
