/*
 * Changes the overlaid view first, then tells the backend that the screen changed.
 */
#include "platform/console_view.hpp"

#include "platform/seam/backend.hpp"

void console_show_view(const ScreenView& view) {
  screen_view_set(view);
  backend().screen_changed();
}

void console_end_view() {
  screen_view_clear();
  backend().screen_changed();
}
