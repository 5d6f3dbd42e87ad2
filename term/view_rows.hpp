// Which of the screen's 25 rows the user's terminal shows. A terminal of 24 rows
// shows 24 of them at a time, through a view that follows the cursor; a pop-up
// window asks for its rows to be shown whole while it is open, and the view
// moves to them. Any thread may call these.
#pragma once

// The screen's rows: SCREEN_ROWS until the console sets another size.
int view_rows_screen();
void view_rows_set_screen(int rows);

// The rows the user's terminal shows at once: the screen's, or one fewer on a
// terminal one row shorter than the screen. Set by the console when it opens and
// when the terminal is resized (after view_rows_set_screen); the screen's until
// then.
int view_rows_shown();
void view_rows_set_shown(int rows);

// The screen row on the terminal's top row now: 0 until the console, which sets it
// as it draws, moves the view down.
int view_rows_top();
void view_rows_set_top(int row);

// Asks for rows top to bottom to be shown while a window is open there; the last
// asked wins, and view_rows_release gives the one before it back (windows close
// in the reverse order of their opening). At most 8 are kept; more are ignored
// (and so are their releases).
void view_rows_keep(int top, int bottom);
void view_rows_release();

// The rows the open window asked for; false when none is open.
bool view_rows_kept(int* top, int* bottom);

// The first row of a view of shown rows that keeps what must be seen in sight:
// the kept rows where a window asked for them, otherwise the cursor row (a
// negative cursor_row: the cursor is hidden and the view stays). first is the
// view's first row now.
int view_rows_first(int first, int shown, int cursor_row);
