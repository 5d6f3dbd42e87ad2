// A full-screen form of fields edited one at a time (Alt-S's).
#pragma once
#include "platform/seam/os2_types.hpp"

struct FormField {
  const char* label;  // null in the terminator record
  char* value;        // at least width + 1 bytes, edited in place
  USHORT label_row;
  USHORT label_col;
  USHORT value_row;
  USHORT value_col;
  USHORT width;
};

// Opens a boxed window (top, left, height, width) in form_attribute, draws every
// field (labels, and values as bars in field_attribute), then edits them one at a
// time: Up to the previous, Down or Enter to the next (no wrap-around), Esc
// closes the form. Edits stay in the values. Takes no lock: the form is drawn on a
// layer over the screen (screen_open_layer), so received text goes on to the
// terminal screen beneath it, which comes back as it is then (as it was, with its
// cursor, when nothing came). Keyboard thread.
void run_form(FormField* fields, SHORT top, SHORT left, SHORT height, SHORT width,
              UCHAR form_attribute, UCHAR field_attribute);
