#include "ui/window.hpp"

#include <cstddef>

#include "platform/dos_kernel.hpp"
#include "platform/vio.hpp"

UCHAR window_attr = 0x3E;

namespace {

constexpr UCHAR TOP_LEFT = 201, TOP_RIGHT = 187, BOTTOM_LEFT = 200, BOTTOM_RIGHT = 188,
                HORIZONTAL = 205, VERTICAL = 186, BLANK = 32;

UCHAR* row_cells(SavedWindow* w, int i) {
  return w->cells + 2 * i * w->width;
}

void paint(USHORT row, USHORT col, UCHAR ch, UCHAR attribute, int count) {
  if (count <= 0) return;
  const UCHAR cell[2] = {ch, attribute};
  VioWrtNCell(cell, static_cast<USHORT>(count), row, col, 0);
}

}  // namespace

SavedWindow* open_window(SHORT top, SHORT left, SHORT height, SHORT width, USHORT cursor_row,
                         USHORT cursor_col, UCHAR attribute, UCHAR boxed) {
  // Eight header words, then the cells from the record's last member on.
  const std::size_t words = static_cast<std::size_t>(height) * width + 8;
  static_assert(offsetof(SavedWindow, cells) == 16);
  void* block = nullptr;
  if (words * 2 > 0xFFFF || DosAllocSeg(static_cast<USHORT>(words * 2), &block, 0) != 0)
    return nullptr;
  auto* w = static_cast<SavedWindow*>(block);
  w->top = top;
  w->left = left;
  w->height = height;
  w->width = width;
  VioGetCurState(&w->saved_row, &w->saved_col, &w->saved_wrap, 0);
  w->screen = screen_in_use();
  const auto l = static_cast<USHORT>(left);
  const auto r = static_cast<USHORT>(left + width - 1);
  for (int i = 0; i < height; ++i) {
    const auto row = static_cast<USHORT>(top + i);
    USHORT len = static_cast<USHORT>(2 * width);
    VioReadCellStr(row_cells(w, i), &len, row, l, 0);
    if (!boxed) {
      paint(row, l, BLANK, attribute, width);
    } else if (i == 0 || i == height - 1) {
      paint(row, l, i == 0 ? TOP_LEFT : BOTTOM_LEFT, attribute, 1);
      paint(row, r, i == 0 ? TOP_RIGHT : BOTTOM_RIGHT, attribute, 1);
      paint(row, static_cast<USHORT>(l + 1), HORIZONTAL, attribute, width - 2);
    } else {
      paint(row, l, VERTICAL, attribute, 1);
      paint(row, r, VERTICAL, attribute, 1);
      paint(row, static_cast<USHORT>(l + 1), BLANK, attribute, width - 2);
    }
  }
  VioSetCurPos(cursor_row, cursor_col, 0);
  // On a terminal that shows fewer rows than the screen's, the view moves to the
  // window and stays there until it closes.
  screen_keep_rows_shown(top, top + height - 1);
  return w;
}

void close_window(SavedWindow* w) {
  if (w == nullptr) return;
  for (int i = 0; i < w->height; ++i) {
    screen_write_cells_on(w->screen, row_cells(w, i), static_cast<USHORT>(2 * w->width),
                          static_cast<USHORT>(w->top + i), static_cast<USHORT>(w->left));
  }
  screen_set_cursor_on(w->screen, w->saved_row, w->saved_col, w->saved_wrap);
  screen_release_rows_shown();
  DosFreeSeg(w);
}
