// A full-screen view laid over the terminal screen (screen_view.hpp), with the
// console told to draw it. Keyboard thread (the one that owns the view).
#pragma once

#include "term/screen_view.hpp"

// Shows view in place of the screen. Returns 0.
USHORT vio_show_view(const ScreenView& view);
// Shows the screen again, as it is now. Returns 0.
USHORT vio_end_view();
