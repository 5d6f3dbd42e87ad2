// The one-line field editor behind every prompt and every field of the form.
#pragma once
#include "platform/seam/os2_types.hpp"

inline constexpr USHORT EDIT_PLAIN = 0;    // a question: Esc first empties the text
inline constexpr USHORT EDIT_FORM = 1;     // a form field: Esc, Up and Down end the edit
inline constexpr USHORT EDIT_DISPLAY = 2;  // draw only, read no key

// Writes prompt (characters only) at prompt_row/col and the field at field_row/col
// as a bar of width cells in attribute, and edits buffer (at least width + 1
// bytes; cut to width characters on entry) from the keyboard: printable
// characters in overtype or insert (Ins), Left, Right, Home, End, Backspace, Del,
// Ctrl-End. Returns 0 for Enter (and at once in EDIT_DISPLAY), 27 for Esc, -1 for
// Up and 1 for Down (EDIT_FORM only); on return trailing blanks are gone and the
// entry cursor shape is back. Keyboard thread.
SHORT edit_field(const char* prompt, char* buffer, USHORT prompt_row, USHORT prompt_col,
                 USHORT field_row, USHORT field_col, USHORT width, USHORT mode, UCHAR attribute);
