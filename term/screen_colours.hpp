// The sixteen PC text colours, in the attribute's order (0 black, 1 blue, 2 green,
// 3 cyan, 4 red, 5 magenta, 6 brown, 7 grey, then 8-15 their bright forms), and
// the colours of xterm's 256-colour and direct-colour SGR mapped to them.
#pragma once

#include "platform/seam/os2_types.hpp"

// The PC colour of ANSI colour number n (0-7: black, red, green, yellow, blue,
// magenta, cyan, white); 8-15 are the bright forms. Inline: every SGR colour
// takes it.
inline UCHAR ansi_to_pc_colour(int n) {
  constexpr UCHAR ANSI_TO_PC[8] = {0, 4, 2, 6, 1, 5, 3, 7};
  return static_cast<UCHAR>(ANSI_TO_PC[n & 7] | (n & 8));
}
// The PC colour nearest xterm's colour n of 256 (16-231 the 6x6x6 cube, 232-255
// the grey ramp; 0-15 as ansi_to_pc_colour). Numbers out of range give -1.
int xterm_to_pc_colour(int n);
// The PC colour nearest the direct colour r, g, b (each 0-255; others are cut).
UCHAR rgb_to_pc_colour(int r, int g, int b);
// The red, green and blue of xterm's colour n of 256 (xterm's own palette for
// 0-15); n is cut to 0-255.
void xterm_rgb(int n, int* r, int* g, int* b);
// The colour of xterm's 256 from 16 up (the cube and the greys) nearest r, g, b.
int rgb_to_xterm256(int r, int g, int b);
