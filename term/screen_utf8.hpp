// UTF-8 as the teletype decodes it: a character collected byte by byte across
// writes, and the cells a character takes on the screen.
#pragma once

#include <array>

#include "platform/seam/os2_types.hpp"

// The bytes of one character being collected. A byte that cannot go on the
// character (a lead byte where a continuation was due, a control) is not taken:
// the caller flushes what was collected and handles the byte on its own.
struct Utf8Decoder {
  enum class Step : UCHAR {
    more,       // taken; the character needs more bytes
    character,  // taken; *u is the whole character
    invalid,    // taken; the bytes held do not make a character (flush them)
    single,     // not a lead byte: c stands for itself (nothing was held)
  };

  // Takes c, which is either a byte from 0x80 up while nothing is held, or a
  // continuation byte (0x80-0xBF) while something is.
  // Inline: it runs for every byte of a character.
  Step feed(UCHAR c, char32_t* u) {
    if (have == 0) {
      need = c >= 0xC2 && c <= 0xDF   ? 2
             : c >= 0xE0 && c <= 0xEF ? 3
             : c >= 0xF0 && c <= 0xF4 ? 4
                                      : 0;
      if (need == 0) return Step::single;
      bytes[have++] = c;
      return Step::more;
    }
    bytes[have++] = c;
    if (have < need) return Step::more;
    return finish(u);
  }
  // True while bytes of an unfinished character are held.
  bool holding() const { return have > 0; }
  // Gives up the held bytes (copied to out, at most 4); returns how many.
  int take_held(UCHAR* out);
  void clear() { have = 0; }

  // The character of the bytes held, all there (an overlong form or a surrogate is
  // not one: its bytes show as themselves).
  Step finish(char32_t* u) {
    char32_t v = bytes[0] & (0x7F >> need);
    for (int k = 1; k < need; ++k) v = (v << 6) | (bytes[k] & 0x3F);
    constexpr char32_t LEAST[5] = {0, 0, 0x80, 0x800, 0x10000};
    if (v < LEAST[need] || v > 0x10FFFF || (v >= 0xD800 && v <= 0xDFFF)) return Step::invalid;
    have = 0;
    *u = v;
    return Step::character;
  }

  std::array<UCHAR, 4> bytes{};
  int have = 0, need = 0;
};

// Cells a character takes: 0 for combining marks and zero-width characters, 2
// for wide ones, else 1. The host's own table where the platform installed one
// (set_char_width), so the screen agrees with the programs on the host; until
// then a small built-in one (builtin_char_width).
using CharWidthFn = int (*)(char32_t);
// Installs the table; a result below 0 (not printable) counts as 1. Set once, at
// start-up, before any thread writes to the screen.
void set_char_width(CharWidthFn fn);
int char_width(char32_t u);

// East Asian wide ranges and the common combining blocks, for a host without a
// table of its own.
inline int builtin_char_width(char32_t u) {
  if ((u >= 0x0300 && u <= 0x036F) || (u >= 0x200B && u <= 0x200F) ||
      (u >= 0x20D0 && u <= 0x20FF) || (u >= 0xFE00 && u <= 0xFE0F) || (u >= 0x80 && u < 0xA0))
    return 0;
  if ((u >= 0x1100 && u <= 0x115F) || (u >= 0x2E80 && u <= 0xA4CF && u != 0x303F) ||
      (u >= 0xAC00 && u <= 0xD7A3) || (u >= 0xF900 && u <= 0xFAFF) ||
      (u >= 0xFE30 && u <= 0xFE4F) || (u >= 0xFF00 && u <= 0xFF60) ||
      (u >= 0xFFE0 && u <= 0xFFE6) || (u >= 0x1F300 && u <= 0x1F64F) ||
      (u >= 0x1F900 && u <= 0x1F9FF) || (u >= 0x20000 && u <= 0x3FFFD))
    return 2;
  return 1;
}
