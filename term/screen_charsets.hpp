// The character sets the teletype draws with: the DEC special graphics (line
// drawing) that G0 and G1 may hold, and the nearest code page 437 glyph for
// characters the PC set lacks.
#pragma once

#include "platform/seam/os2_types.hpp"
#include "term/cp437.hpp"

// The glyph shown for a received character that code page 437 does not have and
// that has no near glyph either.
constexpr UCHAR STAND_IN_GLYPH = 0xFE;

// DEC special graphics for 0x5F-0x7E as code page 437 glyphs; the control
// pictures and the scan lines that the PC lacks take the nearest glyph.
inline constexpr UCHAR DEC_GRAPHICS[32] = {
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

// The code page 437 glyph of byte c in the DEC special graphics set: 0x5F-0x7E
// are the line-drawing and symbol glyphs, every other byte is itself. Inline: a
// line-drawing frame runs it for every byte.
inline UCHAR dec_graphic(UCHAR c) {
  return c >= 0x5F && c <= 0x7E ? DEC_GRAPHICS[c - 0x5F] : c;
}

// The code page 437 glyph for u: its own where the PC set has it, else the
// nearest one (rounded and heavy box lines as the light or double ones, the
// outlined triangles and diamonds as the solid ones, check marks as the root
// sign, curly quotes as straight ones, accented letters without their accent),
// else STAND_IN_GLYPH. Controls (below 0x20) are themselves.
// Only the near-glyph table: the stand-in glyph for u, or -1 where it has none.
int nearest_cp437(char32_t u);
inline UCHAR cp437_glyph(char32_t u) {
  int pc = unicode_to_cp437(u);
  if (pc < 0) pc = nearest_cp437(u);
  return pc >= 0 ? static_cast<UCHAR>(pc) : STAND_IN_GLYPH;
}
