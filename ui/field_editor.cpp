/*
 * Edits one line of text in place in the caller's buffer. edit_field and edit_file_name both pack
 * their arguments into a Field and run the same loop, edit: it redraws, waits for a key, changes
 * the text or the cursor index, and goes round until a key ends it. Redrawing first settles which
 * part of the text is in sight, so the key handling deals only with positions in the text.
 * edit_field sets the capacity to the width, which rules out scrolling, and gives no words, which
 * leaves Tab without effect.
 */
#include "ui/field_editor.hpp"

#include <algorithm>
#include <cstring>

#include "platform/console.hpp"
#include "platform/console_print.hpp"
#include "platform/keyboard.hpp"

namespace {

constexpr UCHAR ENTER = 13, ESC = 27, BACKSPACE = 8, TAB = 9, EXTENDED = 0xE0;
constexpr UCHAR SCAN_HOME = 0x47, SCAN_UP = 0x48, SCAN_LEFT = 0x4B, SCAN_RIGHT = 0x4D,
                SCAN_END = 0x4F, SCAN_DOWN = 0x50, SCAN_INS = 0x52, SCAN_DEL = 0x53,
                SCAN_CTRL_END = 0x75;

// buffer has to hold capacity + 1 bytes, for the NUL. A position in the text less first gives its
// cell in the field.
struct Field {
  char* buffer;
  std::size_t capacity;  // the longest text
  USHORT row, col, width;
  USHORT mode;
  UCHAR attr;
  const NameWords* words;  // file names: Tab completes them; null for other prompts
  int first = 0;           // the text's first character shown (a field that scrolls)
};

// A field that holds more than it shows keeps the cursor on its cells, and shows
// as much of the text as fits before the cursor; one that holds no more than it
// shows never scrolls (the cursor stands right of it after a full text's end).
void scroll_to(Field& f, int index) {
  if (f.capacity <= f.width) return;
  const int len = static_cast<int>(std::strlen(f.buffer));
  // When the text gets shorter, this brings hidden characters back into sight: with width 10 and
  // length 25, first is at most 16, which shows characters 16 to 24 and leaves the last cell for
  // the cursor.
  f.first = std::min(f.first, std::max(0, len - (f.width - 1)));
  if (index < f.first) f.first = index;
  if (index - f.first > f.width - 1) f.first = index - (f.width - 1);
}

void redraw(Field& f, int index) {
  scroll_to(f, index);
  console_set_cursor(f.row, f.col + index - f.first);
  const int len = static_cast<int>(std::strlen(f.buffer));
  const auto shown = static_cast<USHORT>(std::min<int>(len - f.first, f.width));
  console_write_text(f.row, f.col, std::string_view(f.buffer + f.first, shown), Style::pc(f.attr));
  if (f.width > shown) {
    console_fill(f.row, f.col + shown, Cell::blank(Style::pc(f.attr)), f.width - shown);
  }
}

// index must lie before the NUL. The count covers the rest of the text with its NUL: for "abc" and
// index 1, two bytes move, 'c' and the NUL.
void remove_at(char* buffer, int index) {
  std::memmove(buffer + index, buffer + index + 1, std::strlen(buffer + index));
}

void trim_trailing_blanks(char* buffer) {
  for (int i = static_cast<int>(std::strlen(buffer)) - 1; i >= 0 && buffer[i] == ' '; --i)
    buffer[i] = '\0';
}

SHORT edit(const char* prompt, Field f, USHORT prompt_row, USHORT prompt_col) {
  char* const buffer = f.buffer;
  const auto capacity = static_cast<int>(f.capacity);
  buffer[capacity] = '\0';
  const CursorShape entry_shape = console_cursor_shape();
  CursorShape insert_shape = entry_shape;
  insert_shape.top = entry_shape.top >> 1;
  console_write_chars(prompt_row, prompt_col, prompt);
  const USHORT mode = f.mode;
  int index = 0;
  bool insert = false;
  SHORT result;
  // The user needs to see where they type, even when the host hid the cursor.
  if (mode != EDIT_DISPLAY) console_edit_cursor(true);
  for (;;) {
    redraw(f, index);
    // Leaves without the steps at done: the edit cursor was not switched on, and the text keeps
    // its trailing blanks.
    if (mode == EDIT_DISPLAY) return 0;
    const std::optional<KBDKEYINFO> typed = read_key(KeyWait::wait);
    if (!typed) continue;
    const KBDKEYINFO& key = *typed;
    const int len = static_cast<int>(std::strlen(buffer));
    // These keys carry their meaning in the scan code, so they are sorted out before chChar is
    // taken for a character.
    if (key.chChar == 0 || key.chChar == EXTENDED) {
      switch (key.chScan) {
        case SCAN_HOME:
          index = 0;
          break;
        case SCAN_UP:
          if (mode == EDIT_FORM) {
            result = -1;
            goto done;
          }
          break;
        case SCAN_DOWN:
          if (mode == EDIT_FORM) {
            result = 1;
            goto done;
          }
          break;
        case SCAN_LEFT:
          if (index > 0) --index;
          break;
        case SCAN_RIGHT:
          if (index < len) ++index;
          break;
        case SCAN_END:
          index = len;
          break;
        case SCAN_INS:
          insert = !insert;
          console_set_cursor_shape(insert ? insert_shape : entry_shape);
          break;
        case SCAN_DEL:
          if (index < len) remove_at(buffer, index);
          break;
        case SCAN_CTRL_END:
          if (index < len) buffer[index] = '\0';
          break;
        default:
          break;
      }
      continue;
    }
    const UCHAR c = key.chChar;
    if (c == ENTER) {
      result = 0;
      goto done;
    }
    if (c == ESC) {
      // Only a plain prompt with text in it stays open; on an empty one, or in a form, Esc ends
      // the edit, and a form's text stays as edited.
      if (mode == EDIT_PLAIN && len > 0) {
        buffer[0] = '\0';
        index = 0;
        continue;
      }
      result = 27;
      goto done;
    }
    if (c == BACKSPACE) {
      if (index > 0) remove_at(buffer, --index);
      continue;
    }
    if (c == TAB && f.words != nullptr) {
      complete_name(buffer, f.capacity, &index, *f.words);
      continue;
    }
    // Drops control characters, Tab without words among them, and everything beyond ASCII.
    if (c < 32 || c > 126) continue;
    if (!insert) {
      if (index < capacity) {
        // Overtyping at the end writes over the old NUL, so a new one goes in first; index <
        // capacity keeps it within the buffer.
        if (index == len) buffer[index + 1] = '\0';
        buffer[index++] = static_cast<char>(c);
      }
    } else if (len < capacity) {
      std::memmove(buffer + index + 1, buffer + index, static_cast<std::size_t>(len - index) + 1);
      buffer[index++] = static_cast<char>(c);
    }
  }
done:
  trim_trailing_blanks(buffer);
  console_set_cursor_shape(entry_shape);
  console_edit_cursor(false);
  return result;
}

}  // namespace

SHORT edit_field(const char* prompt, char* buffer, USHORT prompt_row, USHORT prompt_col,
                 USHORT field_row, USHORT field_col, USHORT width, USHORT mode, UCHAR attribute) {
  return edit(prompt, Field{buffer, width, field_row, field_col, width, mode, attribute, nullptr},
              prompt_row, prompt_col);
}

SHORT edit_file_name(const char* prompt, char* buffer, std::size_t capacity, USHORT prompt_row,
                     USHORT prompt_col, USHORT field_row, USHORT field_col, USHORT width,
                     UCHAR attribute, NameWords words) {
  return edit(prompt,
              Field{buffer, capacity, field_row, field_col, width, EDIT_PLAIN, attribute, &words},
              prompt_row, prompt_col);
}

bool name_field_full(const char* text, std::size_t capacity, const char* not_done) {
  // A text that just fits counts as full too, as the editor drops further characters without a
  // trace.
  if (std::strlen(text) < capacity) return false;
  out_printf("\r\nThe name field is full (%zu characters): a name may be cut short; %s\r\n",
             capacity, not_done);
  return true;
}
