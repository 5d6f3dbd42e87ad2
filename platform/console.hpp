// The console: the screen the host and the program draw on, in cells (cell.hpp),
// with the cursor, the status line and the view of a short terminal.
//
// Any thread may call these; each is atomic with respect to the others (one
// screen lock). None can fail. Rows and columns are 0-based; positions off the
// screen are ignored, and writes are cut at the end of their row. Text the
// program writes is code page 437 bytes, one cell each; what the host sends goes
// through the teletype (console_tty).
#pragma once

#include <cstddef>
#include <span>
#include <string_view>

#include "term/cell.hpp"
#include "term/screen_model.hpp"
#include "term/screen_size.hpp"

// --- the teletype ---

// Teletype write at the cursor (ScreenModel::write_tty): received text.
void console_tty(std::string_view text);
// The program's own text as a teletype write, after every received byte written
// before it: drawn with the parser in its plain state, so a sequence the host left
// unfinished neither eats it nor is lost (ScreenModel::write_own_text).
void console_own_text(std::string_view text);

// --- cells ---

// Characters only; the styles on the screen stay.
void console_write_chars(int row, int col, std::string_view text);
// Characters, all in style.
void console_write_text(int row, int col, std::string_view text, Style style);
// cell repeated count times along the row.
void console_fill(int row, int col, Cell cell, int count);
// Reads the cells from row, col on into out, as many as fit in it and in the row;
// returns how many were read.
int console_read_cells(int row, int col, std::span<Cell> out);
// Writes cells back from row, col on.
void console_write_cells(int row, int col, std::span<const Cell> cells);

// --- the cursor ---

CursorState console_cursor();
// Moves the cursor; no wrap is left pending.
void console_set_cursor(int row, int col);
// Position and pending wrap (kept only in the last column).
void console_set_cursor_state(CursorState state);
CursorShape console_cursor_shape();
void console_set_cursor_shape(CursorShape shape);
// on: the cursor shows while a prompt is edited, even when the host hid it; off
// gives the host's choice back (whatever it asked meanwhile).
void console_edit_cursor(bool on);

// --- the two screens and the layer ---

// The screen in use (MAIN_SCREEN or ALTERNATE_SCREEN), for a window to give its
// cells back to the screen it was opened over.
int screen_in_use();
// console_write_cells and console_set_cursor_state on screen, in use or not; on a
// screen not in use the position goes to its saved cursor
// (ScreenModel::set_cursor_state_on).
void screen_write_cells_on(int screen, int row, int col, std::span<const Cell> cells);
void screen_set_cursor_on(int screen, CursorState state);

// A window that stays open while received text goes on (the settings form) is
// drawn on a layer over the screen (ScreenModel::open_layer): the cell and cursor
// operations above are the layer's until screen_close_layer, teletype writes go
// to the screen beneath it, and closing shows that screen as it is then.
// Keyboard thread.
void screen_open_layer();
void screen_close_layer();

// --- the status line ---

// Text for the status line, the row below the 25 x 80 screen that the console
// shows when the terminal has one to spare (cut to the terminal's width). Copied.
void set_status_line(const char* text);
// True while the status line is on the user's screen (the terminal has a row to
// spare).
bool status_line_shown();
// on: where the terminal has no row to spare, the status line is drawn over a
// row of the screen that the cursor is not on (the screen keeps its cells, so
// what the host writes there meanwhile shows once it is off); off gives the row
// back. Nothing changes on a terminal that shows the status line.
void status_line_over_screen(bool on);

// --- the host's side ---

// Where the screen's answers to the host (cursor position report, device
// attributes, the size) go: sink is called with each whole answer, on the thread
// applying received text, with the screen lock held, so it must only store the
// answer and return. Null (the default) drops them. Set once at start-up.
void set_reply_sink(void (*sink)(const char* text, std::size_t n));
// Received text is decoded as UTF-8 (on) or taken as code page 437 bytes (off, the
// default).
void screen_set_utf8(bool on);
// The screen's size: a fixed one at once, or (follow_terminal) the user's
// terminal's, which the console takes when it opens and whenever the terminal is
// resized. 25 x 80 until set. Main thread, at start-up.
void console_set_screen_size(ScreenSize size);
// The screen's rows and columns now.
int screen_rows();
int screen_cols();
// True while the host has asked for cursor-key application mode (ESC [ ? 1 h).
bool screen_cursor_keys_application();
// True while the host has asked for keypad application mode (ESC =, left by ESC >).
bool screen_keypad_application();

// --- the rows a short terminal shows ---

// The rows the user's terminal shows at once: SCREEN_ROWS, or SCREEN_ROWS - 1 on
// a terminal of 24 rows (platform/screen/view_rows.hpp).
int screen_rows_shown();
// The screen row on the top row of the user's terminal now (0 unless a 24-row
// view has moved down).
int screen_top_row_shown();
// A pop-up window's rows, top to bottom, shown whole while it is open, and their
// release when it closes (in the reverse order of the opening). Keyboard thread.
void screen_keep_rows_shown(int top, int bottom);
void screen_release_rows_shown();

// --- for the rest of platform/ and the tests (with_screen and the queue: screen_state.hpp) ---
// Blank screen, home cursor, entry cursor shape, parser idle.
void screen_reset();
