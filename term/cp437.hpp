// Code page 437, the PC's character set, and its Unicode equivalents.
#pragma once
#include <array>

#include "platform/seam/os2_types.hpp"

// The Unicode character that shows the glyph of c (0x01-0x1F and 0x7F are the
// PC's symbols, not controls).
char32_t cp437_to_unicode(UCHAR c);
// A printable ASCII stand-in for the glyph of c, for terminals without UTF-8.
char cp437_to_ascii(UCHAR c);
// The code page 437 byte for a typed Unicode character: controls (below 0x20)
// map to themselves; -1 when code page 437 has no such character.
int unicode_to_cp437(char32_t u);
