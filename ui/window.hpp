// Pop-up windows laid over the terminal screen.
#pragma once
#include "platform/seam/os2_types.hpp"

// Attribute of every pop-up window and prompt of the commands: yellow on cyan
// (set again at the keyboard thread's start).
extern UCHAR window_attr;

// A saved rectangle of the screen and the whole cursor state of its opening; cells
// holds height x width cells (character, attribute), row after row.
struct SavedWindow {
  SHORT top;
  SHORT left;
  SHORT height;
  SHORT width;
  USHORT saved_row;
  USHORT saved_col;
  USHORT saved_wrap;  // 1: a glyph in the last column was still to wrap
  USHORT screen;      // the screen opened over (main or alternate)
  UCHAR cells[2];     // height * width cells follow in the same block
};

// Saves the rectangle's cells and the cursor state, paints it in attribute
// (with a double-line border when boxed, else blank) row by row, each row saved
// before it is painted, and puts the cursor at cursor_row, cursor_col. Returns the
// record for close_window; null only when no memory could be had (close_window
// accepts it and does nothing). Keyboard thread.
SavedWindow* open_window(SHORT top, SHORT left, SHORT height, SHORT width, USHORT cursor_row,
                         USHORT cursor_col, UCHAR attribute, UCHAR boxed);

// Writes the saved cells back, gives the cursor back as it was at open_window
// (position and pending wrap, so the next received glyph goes where it would
// have gone without the window) and releases the record, which must not be used again.
// Both go to the screen the window was opened over: where the host has switched
// screens meanwhile, the screen in use keeps what the host drew on it, and the
// other gets its cells and (as its saved cursor) its cursor back.
void close_window(SavedWindow* window);
