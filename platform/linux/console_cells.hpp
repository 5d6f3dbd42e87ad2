// The drawing of one of the screen's cells on the terminal: its character, its
// colours (ncurses pairs, kept by PC attribute) and its attributes.
#pragma once

#include "platform/linux/console_state.hpp"

namespace console_parts {

// Draws cell at terminal row r, column col into ncurses' screen (shown at the
// next refresh). A character the terminal cannot take (a control, a tail) is
// drawn as a blank; one it has no glyph for (a terminal that is not UTF-8) as
// the nearest code page 437 glyph's. Colours ncurses has no pair left for are
// the terminal's own. The thread that holds c.draw_mu.
void draw_cell(Console& c, int r, int col, const Cell& cell);

}  // namespace console_parts
