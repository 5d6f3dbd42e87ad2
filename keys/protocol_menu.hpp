// The window that the receive and send commands open to ask for a protocol: seven
// menu lines and the letter prompt, in the commands' pop-up window.
#pragma once

#include "ui/window.hpp"

inline constexpr int PROTOCOL_MENU_LINES = 7;
// Rows below the menu: the letter prompt, the name prompt and its field.
inline constexpr USHORT PROTOCOL_PROMPT_ROW = 10 + PROTOCOL_MENU_LINES;
inline constexpr USHORT PROTOCOL_NAME_ROW = PROTOCOL_PROMPT_ROW + 1;
inline constexpr USHORT PROTOCOL_FIELD_ROW = PROTOCOL_PROMPT_ROW + 2;

// Opens the window (rows 9 to 20, columns 10 to 69, the cursor parked at row 19)
// and writes the menu's lines, each 24 characters, from row 10. Returns the
// window. Keyboard thread.
Window open_protocol_window(const char* const (&menu)[PROTOCOL_MENU_LINES]);

// Asks with prompt on PROTOCOL_PROMPT_ROW (from column 15, the field one column after it) for one
// letter, edited in choice (which keeps the last answer), and upper-cases it there. Returns the
// letter, or 0 when the answer is empty or not one of letters. Keyboard thread.
char ask_protocol_letter(const char* prompt, char* choice, const char* letters);
