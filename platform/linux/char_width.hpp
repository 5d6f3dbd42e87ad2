// The widths of characters as the C library of this host gives them (wcwidth in
// a UTF-8 locale), whatever locale the process runs in.
#pragma once

// Columns u takes: 0, 1 or 2; -1 for a character that is not printable. Where
// the host has no UTF-8 locale, -1 for all but ASCII. Any thread; the first
// look at each block of 256 characters builds that block's entries.
int host_char_width(char32_t u);
