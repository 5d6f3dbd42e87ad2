// The status line's drawing: on the row below the screen where the terminal has
// one, or over the screen's top or bottom row while a command wants it seen.
#pragma once

#include "platform/linux/console_state.hpp"

namespace console_parts {

// Where the terminal has no row for the status line and a command wants it seen
// (its progress), the terminal row it is drawn over: the top or the bottom one,
// whichever the cursor (at cursor_row of show_rows drawn) is farther from. -1
// when it is not wanted. The thread that holds c.draw_mu.
int status_over_row(const Console& c, int show_rows, int cursor_row);

// Draws the status line into ncurses' screen: over the row over_row when that is
// not -1 (each time: the cells beneath it may have been drawn just now), else on
// the row below the screen where the terminal has one, when it has changed or
// the screen is drawn afresh. The thread that holds c.draw_mu.
void draw_status(Console& c, int over_row);

}  // namespace console_parts
