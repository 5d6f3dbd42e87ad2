/*
 * Finds the palette entry nearest a colour by trying each candidate and keeping the smallest
 * weighted squared distance. Numbers from 16 up are first turned into red, green and blue, through
 * CUBE_LEVEL for the cube and by a formula for the greys. The two searches differ in their
 * candidates: the 16 of PC_RGB, or what xterm_rgb gives for 16 to 255.
 */
#include "term/screen_colours.hpp"

#include <algorithm>

namespace {

// The VGA text palette, in PC order.
struct Rgb {
  int r, g, b;
};
constexpr Rgb PC_RGB[16] = {
    {0, 0, 0},     {0, 0, 170},     {0, 170, 0},    {0, 170, 170},   {170, 0, 0},   {170, 0, 170},
    {170, 85, 0},  {170, 170, 170}, {85, 85, 85},   {85, 85, 255},   {85, 255, 85}, {85, 255, 255},
    {255, 85, 85}, {255, 85, 255},  {255, 255, 85}, {255, 255, 255},
};

constexpr int CUBE_LEVEL[6] = {0, 95, 135, 175, 215, 255};

}  // namespace

UCHAR rgb_to_pc_colour(int r, int g, int b) {
  r = std::clamp(r, 0, 255), g = std::clamp(g, 0, 255), b = std::clamp(b, 0, 255);
  // Weighted by how much each primary counts for brightness, so a dark blue is not
  // taken for black nor a mid grey for a colour.
  int best = 0;
  long best_distance = -1;
  for (int i = 0; i < 16; ++i) {
    const long dr = r - PC_RGB[i].r, dg = g - PC_RGB[i].g, db = b - PC_RGB[i].b;
    const long d = 3 * dr * dr + 4 * dg * dg + 2 * db * db;
    // The negative start lets the first entry in; after that a tie keeps the lower number.
    if (best_distance < 0 || d < best_distance) best = i, best_distance = d;
  }
  return static_cast<UCHAR>(best);
}

int xterm_to_pc_colour(int n) {
  if (n < 0 || n > 255) return -1;
  if (n < 16) return ansi_to_pc_colour(n);
  if (n < 232) {
    // The cube offset is a three-digit number in base 6, red first: 208 gives k = 192, digits 5,
    // 2, 0, so 255, 135, 0, whose nearest PC colour is 12.
    const int k = n - 16;
    return rgb_to_pc_colour(CUBE_LEVEL[k / 36], CUBE_LEVEL[(k / 6) % 6], CUBE_LEVEL[k % 6]);
  }
  // The ramp runs from 8 (n = 232) to 238 (n = 255), so it holds neither black nor white.
  const int grey = 8 + 10 * (n - 232);
  return rgb_to_pc_colour(grey, grey, grey);
}

void xterm_rgb(int n, int* r, int* g, int* b) {
  static constexpr Rgb ANSI[16] = {
      {0, 0, 0},     {205, 0, 0},     {0, 205, 0},     {205, 205, 0},   {0, 0, 238}, {205, 0, 205},
      {0, 205, 205}, {229, 229, 229}, {127, 127, 127}, {255, 0, 0},     {0, 255, 0}, {255, 255, 0},
      {92, 92, 255}, {255, 0, 255},   {0, 255, 255},   {255, 255, 255},
  };
  n = std::clamp(n, 0, 255);
  if (n < 16) {
    *r = ANSI[n].r, *g = ANSI[n].g, *b = ANSI[n].b;
  } else if (n < 232) {
    const int k = n - 16;
    *r = CUBE_LEVEL[k / 36], *g = CUBE_LEVEL[(k / 6) % 6], *b = CUBE_LEVEL[k % 6];
  } else {
    *r = *g = *b = 8 + 10 * (n - 232);
  }
}

int rgb_to_xterm256(int r, int g, int b) {
  // White comes out as 231, the cube's last corner, not as 15.
  int best = 16;
  long best_distance = -1;
  for (int n = 16; n < 256; ++n) {
    int cr, cg, cb;
    xterm_rgb(n, &cr, &cg, &cb);
    const long dr = r - cr, dg = g - cg, db = b - cb;
    const long d = 3 * dr * dr + 4 * dg * dg + 2 * db * db;
    if (best_distance < 0 || d < best_distance) best = n, best_distance = d;
  }
  return best;
}
