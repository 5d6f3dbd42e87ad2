// The one-line field editor behind every prompt and every field of the form.
#pragma once
#include <cstddef>

#include "platform/seam/os2_types.hpp"
#include "ui/name_completion.hpp"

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

// A file-name prompt: as edit_field in EDIT_PLAIN, over a text of up to capacity
// characters (buffer holds capacity + 1 bytes; capacity >= width) of which the
// field of width cells shows a part, scrolled sideways so that the cursor is
// always on it; Tab completes the name at the cursor (complete_name, with words
// saying how the text holds its names). Returns 0 for Enter, 27 for Esc.
// Keyboard thread.
SHORT edit_file_name(const char* prompt, char* buffer, std::size_t capacity, USHORT prompt_row,
                     USHORT prompt_col, USHORT field_row, USHORT field_col, USHORT width,
                     UCHAR attribute, NameWords words);

// True, after printing "\r\nThe name field is full (N characters): a name may be
// cut short; " and then not_done ("nothing sent"), when text has capacity
// characters: what was typed beyond them was dropped, and a name cut short could
// name another file. Keyboard thread.
bool name_field_full(const char* text, std::size_t capacity, const char* not_done);
