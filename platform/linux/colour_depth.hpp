// How the user's terminal shows the host's colours: the colours it has, and the
// number it is asked for to show one.
#pragma once

#include "term/cell.hpp"

// What the terminal can show: no colours, 8, 16, xterm's 256, or direct colour.
enum class ColourDepth { none, eight, sixteen, indexed256, direct };

// The depth of a terminal whose terminfo gives colours colours (COLORS) and rgb
// (the RGB flag: colour numbers are red, green and blue).
ColourDepth colour_depth(int colours, bool rgb);

// The terminal's colour number for col, as near as depth can show it: the
// sixteen as ANSI numbers (the bright ones only where there are 16), xterm's
// 256 as themselves or the nearest of 16, direct colours as 0xRRGGBB where the
// terminal has them, else the nearest of 256 or of 16. On a direct-colour
// terminal the dark eight stay ANSI numbers and the others are sent as the
// direct colours of xterm's palette. The terminal's own colour is -1 (ncurses'
// default colour).
int terminal_colour(ColourDepth depth, Colour col);
