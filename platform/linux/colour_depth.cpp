/*
 * Sorts a terminal into a depth by its colour count, then turns a colour into the number for that
 * depth. What has no number of its own there goes through pc_nearest.
 */
#include "platform/linux/colour_depth.hpp"

#include "term/screen_colours.hpp"

namespace {
// Swaps bits 0 and 2, which trade blue and red: 1 becomes 4, 3 becomes 6.
constexpr UCHAR PC_TO_ANSI[8] = {0, 4, 2, 6, 1, 5, 3, 7};
}  // namespace

ColourDepth colour_depth(int colours, bool rgb) {
  if (colours <= 0) return ColourDepth::none;
  if (rgb || colours >= 0x1000000) return ColourDepth::direct;
  if (colours >= 256) return ColourDepth::indexed256;
  return colours >= 16 ? ColourDepth::sixteen : ColourDepth::eight;
}

int terminal_colour(ColourDepth depth, Colour col) {
  if (col.is_terminal()) return -1;
  if (depth == ColourDepth::direct) {
    if (col.is_pc() && col.r < 8) return PC_TO_ANSI[col.r];
    int r = col.r, g = col.g, b = col.b;
    if (col.is_pc())
      xterm_rgb(PC_TO_ANSI[col.r & 7] + 8, &r, &g, &b);
    else if (col.kind == Colour::Kind::indexed)
      xterm_rgb(col.r, &r, &g, &b);
    return (r << 16) | (g << 8) | b;
  }
  if (depth == ColourDepth::indexed256) {
    if (col.kind == Colour::Kind::indexed) return col.r;
    if (col.kind == Colour::Kind::rgb) return rgb_to_xterm256(col.r, col.g, col.b);
  }
  const UCHAR pc = pc_nearest(col);
  // Eight colours lose the bright bit: PC 12 gives 1, elsewhere 9.
  const bool bright = depth != ColourDepth::eight && (pc & 0x08);
  return PC_TO_ANSI[pc & 7] + (bright ? 8 : 0);
}
