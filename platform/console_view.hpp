// A full-screen view laid over the terminal screen (screen_view.hpp), with the
// console told to draw it. Keyboard thread (the one that owns the view).
#pragma once

#include "term/screen_view.hpp"

// Shows view in place of the screen.
void console_show_view(const ScreenView& view);
// Shows the screen again, as it is now.
void console_end_view();
