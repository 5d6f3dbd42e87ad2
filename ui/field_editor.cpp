/*
 * Edits a string in place, one key per turn of a loop that redraws the whole field before each
 * read. The text is always NUL-terminated and its length is measured afresh for every key, so the
 * cursor index is the only position to keep valid, between 0 and that length. Keys that end the
 * edit set a result and jump to a common exit, which trims the text and restores the cursor.
 */
#include "ui/field_editor.hpp"

#include <cstring>

#include "platform/vio.hpp"

namespace {

constexpr UCHAR ENTER = 13, ESC = 27, BACKSPACE = 8, EXTENDED = 0xE0;
constexpr UCHAR SCAN_HOME = 0x47, SCAN_UP = 0x48, SCAN_LEFT = 0x4B, SCAN_RIGHT = 0x4D,
                SCAN_END = 0x4F, SCAN_DOWN = 0x50, SCAN_INS = 0x52, SCAN_DEL = 0x53,
                SCAN_CTRL_END = 0x75;

void redraw(const char* buffer, USHORT row, USHORT col, USHORT width, int index, UCHAR attr) {
  VioSetCurPos(row, static_cast<USHORT>(col + index), 0);
  const auto len = static_cast<USHORT>(std::strlen(buffer));
  VioWrtCharStrAtt(buffer, len, row, col, &attr, 0);
  // Blanks cover the rest of the bar, so characters just deleted do not stay on screen.
  if (width > len) {
    const UCHAR pad[2] = {' ', attr};
    VioWrtNCell(pad, static_cast<USHORT>(width - len), row, static_cast<USHORT>(col + len), 0);
  }
}

void remove_at(char* buffer, int index) {
  // The count takes in the terminator: removing index 1 of "abcd" moves "cd" and its NUL, 3 bytes.
  // index must be below the length.
  std::memmove(buffer + index, buffer + index + 1, std::strlen(buffer + index));
}

void trim_trailing_blanks(char* buffer) {
  for (int i = static_cast<int>(std::strlen(buffer)) - 1; i >= 0 && buffer[i] == ' '; --i)
    buffer[i] = '\0';
}

}  // namespace

SHORT edit_field(const char* prompt, char* buffer, USHORT prompt_row, USHORT prompt_col,
                 USHORT field_row, USHORT field_col, USHORT width, USHORT mode, UCHAR attribute) {
  buffer[width] = '\0';
  VIOCURSORINFO entry_shape{};
  VioGetCurType(&entry_shape, 0);
  VIOCURSORINFO insert_shape = entry_shape;
  // Halving the start line makes the cursor taller, which marks insert mode; each edit begins in
  // overtype.
  insert_shape.yStart = static_cast<USHORT>(entry_shape.yStart >> 1);
  VioWrtCharStr(prompt, static_cast<USHORT>(std::strlen(prompt)), prompt_row, prompt_col, 0);
  int index = 0;
  bool insert = false;
  SHORT result;
  // The user needs to see where they type, even when the host hid the cursor.
  if (mode != EDIT_DISPLAY) VioSetEditCursor(1, 0);
  for (;;) {
    redraw(buffer, field_row, field_col, width, index, attribute);
    // Leaves before the exit code below, as display mode has changed neither the cursor shape nor
    // the edit cursor.
    if (mode == EDIT_DISPLAY) return 0;
    KBDKEYINFO key{};
    if (KbdCharIn(&key, IO_WAIT, 0) != 0) continue;
    const int len = static_cast<int>(std::strlen(buffer));
    // Extended keys carry no character and are told apart by scan code. They are handled before
    // the character tests, and the continue below keeps them out of the text.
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
          VioSetCurType(insert ? &insert_shape : &entry_shape, 0);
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
      // In a plain question the first Esc only empties the text; a second, or one on an empty
      // field, returns 27. A form field returns at once.
      if (mode == EDIT_PLAIN && len > 0) {
        buffer[0] = '\0';
        index = 0;
        continue;
      }
      result = 27;
      goto done;
    }
    if (c == BACKSPACE) {
      // Steps back first, so the character left of the cursor goes and the cursor follows it.
      if (index > 0) remove_at(buffer, --index);
      continue;
    }
    if (c < 32 || c > 126) continue;
    if (!insert) {
      if (index < width) {
        // Overtyping at the end lengthens the text, so the terminator moves on first. At index
        // width - 1 it lands in buffer[width], the last byte the caller must supply.
        if (index == len) buffer[index + 1] = '\0';
        buffer[index++] = static_cast<char>(c);
      }
    } else if (len < width) {
      // Shifts the tail with its NUL: at index 1 of "abc", 3 bytes move. A full field ignores
      // inserted characters rather than pushing the last one out.
      std::memmove(buffer + index + 1, buffer + index, static_cast<std::size_t>(len - index) + 1);
      buffer[index++] = static_cast<char>(c);
    }
  }
done:
  trim_trailing_blanks(buffer);
  VioSetCurType(&entry_shape, 0);
  VioSetEditCursor(0, 0);
  return result;
}
