// The window that the receive and send commands open to ask for a protocol: six
// menu lines and the letter prompt, in the commands' pop-up window.
#pragma once

#include "ui/window.hpp"

inline constexpr int PROTOCOL_MENU_LINES = 6;

// Opens the window (rows 9 to 19, columns 10 to 69, the cursor parked at row 18)
// and writes the menu's lines, each 24 characters, from row 10. Returns the window
// for close_window. Keyboard thread.
SavedWindow* open_protocol_window(const char* const (&menu)[PROTOCOL_MENU_LINES]);

// Asks with prompt on row 16 (from column 15, the field one column after it) for one letter, edited in choice (which keeps the
// last answer), and upper-cases it there. Returns the letter, or 0 when the answer
// is empty or not one of letters. Keyboard thread.
char ask_protocol_letter(const char* prompt, char* choice, const char* letters);
