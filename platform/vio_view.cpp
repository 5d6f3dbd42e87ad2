/*
 * Changes the view state first, then signals the backend, so the redraw finds it.
 */
#include "platform/vio_view.hpp"

#include "platform/seam/backend.hpp"

USHORT vio_show_view(const ScreenView& view) {
  screen_view_set(view);
  backend().screen_changed();
  return NO_ERROR;
}

USHORT vio_end_view() {
  screen_view_clear();
  backend().screen_changed();
  return NO_ERROR;
}
