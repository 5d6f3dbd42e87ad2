#include "ui/window.hpp"

#include <span>
#include <utility>

UCHAR window_attr = 0x3E;

namespace {

constexpr char32_t TOP_LEFT = U'╔', TOP_RIGHT = U'╗', BOTTOM_LEFT = U'╚', BOTTOM_RIGHT = U'╝',
                   HORIZONTAL = U'═', VERTICAL = U'║', BLANK = U' ';

void paint(int row, int col, char32_t ch, Style style, int count) {
  if (count > 0) console_fill(row, col, Cell{ch, style}, count);
}

}  // namespace

Window::Window(int top, int left, int height, int width, int cursor_row, int cursor_col,
               Style style, bool boxed)
    : top_(top),
      left_(left),
      height_(std::max(height, 0)),
      width_(std::max(width, 0)),
      cursor_(console_cursor()),
      screen_(screen_in_use()),
      saved_(static_cast<std::size_t>(height_) * static_cast<std::size_t>(width_)),
      open_(true) {
  const int r = left + width - 1;
  for (int i = 0; i < height_; ++i) {
    const int row = top + i;
    console_read_cells(
        row, left,
        std::span(saved_).subspan(static_cast<std::size_t>(i) * static_cast<std::size_t>(width_),
                                  static_cast<std::size_t>(width_)));
    if (!boxed) {
      paint(row, left, BLANK, style, width);
    } else if (i == 0 || i == height - 1) {
      paint(row, left, i == 0 ? TOP_LEFT : BOTTOM_LEFT, style, 1);
      paint(row, r, i == 0 ? TOP_RIGHT : BOTTOM_RIGHT, style, 1);
      paint(row, left + 1, HORIZONTAL, style, width - 2);
    } else {
      paint(row, left, VERTICAL, style, 1);
      paint(row, r, VERTICAL, style, 1);
      paint(row, left + 1, BLANK, style, width - 2);
    }
  }
  console_set_cursor(cursor_row, cursor_col);
  screen_keep_rows_shown(top, top + height - 1);
}

Window::Window(Window&& other) noexcept
    : top_(other.top_),
      left_(other.left_),
      height_(other.height_),
      width_(other.width_),
      cursor_(other.cursor_),
      screen_(other.screen_),
      saved_(std::move(other.saved_)),
      open_(std::exchange(other.open_, false)) {}

Window& Window::operator=(Window&& other) noexcept {
  if (this != &other) {
    close();
    top_ = other.top_, left_ = other.left_, height_ = other.height_, width_ = other.width_;
    cursor_ = other.cursor_, screen_ = other.screen_;
    saved_ = std::move(other.saved_);
    open_ = std::exchange(other.open_, false);
  }
  return *this;
}

void Window::close() {
  if (!open_) return;
  open_ = false;
  for (int i = 0; i < height_; ++i) {
    screen_write_cells_on(screen_, top_ + i, left_,
                          std::span<const Cell>(saved_).subspan(
                              static_cast<std::size_t>(i) * static_cast<std::size_t>(width_),
                              static_cast<std::size_t>(width_)));
  }
  screen_set_cursor_on(screen_, cursor_);
  screen_release_rows_shown();
}
