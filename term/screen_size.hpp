// The size the screen is to have: a fixed one (80 x 25, the PC's screen, by
// default), or that of the user's terminal, followed when it is resized.
#pragma once

struct ScreenSize {
  int rows = 25, cols = 80;
  bool follow_terminal = false;  // rows and cols then come from the terminal
};

// The size asked for (--size), and the one asked; set at start-up, before the
// console opens. Any thread.
void screen_size_set_wanted(ScreenSize size);
ScreenSize screen_size_wanted();

// The screen that follows a terminal of term_rows x term_cols: its width, and
// its height less the status line's row, at least 80 x 24 and at most the
// model's largest (MAX_SCREEN_ROWS x MAX_SCREEN_COLS).
ScreenSize screen_size_for_terminal(int term_rows, int term_cols);

// Reads "auto" or "COLSxROWS" (80 to MAX_SCREEN_COLS columns, 24 to
// MAX_SCREEN_ROWS rows) into *size; false, *size untouched, for anything else.
bool parse_screen_size(const char* text, ScreenSize* size);
