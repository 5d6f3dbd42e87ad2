// The console: screen operations over the 25 x 80 screen model (keys: keyboard.hpp).
//
// Any thread may call these; each screen operation is atomic with respect to the
// others (one screen lock). Screen handles are always 0. Results are 0
// unless stated. Positions off the screen are ignored; writes are cut at the end
// of their row.
#pragma once

#include <cstddef>
#include <functional>

#include "platform/seam/os2_types.hpp"
#include "term/screen_state.hpp"

// Teletype write at the cursor (ScreenModel::write_tty).
USHORT VioWrtTTY(const char* text, USHORT length, USHORT vio_handle);
// The program's own text as a teletype write, after every received byte written
// before it: drawn with the parser in its plain state, so a sequence the host left
// unfinished neither eats it nor is lost (ScreenModel::write_own_text).
USHORT screen_write_own_text(const char* text, USHORT length);
// Characters only; the attributes on the screen stay.
USHORT VioWrtCharStr(const char* text, USHORT length, USHORT row, USHORT col, USHORT vio_handle);
// Characters, all in *attr.
USHORT VioWrtCharStrAtt(const char* text, USHORT length, USHORT row, USHORT col, const UCHAR* attr,
                        USHORT vio_handle);
// The cell (character, attribute) repeated count times along the row.
USHORT VioWrtNCell(const UCHAR* cell, USHORT count, USHORT row, USHORT col, USHORT vio_handle);
// Reads *length bytes of cells (two bytes each) from the row; *length becomes the
// number of bytes read.
USHORT VioReadCellStr(UCHAR* buffer, USHORT* length, USHORT row, USHORT col, USHORT vio_handle);
// Writes length bytes of cells back.
USHORT VioWrtCellStr(const UCHAR* buffer, USHORT length, USHORT row, USHORT col, USHORT vio_handle);
USHORT VioGetCurPos(USHORT* row, USHORT* col, USHORT vio_handle);
USHORT VioSetCurPos(USHORT row, USHORT col, USHORT vio_handle);
USHORT VioGetCurType(VIOCURSORINFO* shape, USHORT vio_handle);
USHORT VioSetCurType(const VIOCURSORINFO* shape, USHORT vio_handle);

// Text for the status line, the row below the 25 x 80 screen that the console
// shows when the terminal has one to spare (cut to the terminal's width). Copied;
// any thread.
USHORT set_status_line(const char* text);
// True while the status line is on the user's screen (the terminal has a row to
// spare). Any thread.
bool status_line_shown();
// on: where the terminal has no row to spare, the status line is drawn over a
// row of the screen that the cursor is not on (the screen keeps its cells, so
// what the host writes there meanwhile shows once it is off); off gives the row
// back. Nothing changes on a terminal that shows the status line. Any thread.
USHORT status_line_over_screen(bool on);

// The whole cursor state of the teletype: position and whether a glyph written in
// the last column still waits to wrap (a window gives both back as it closes).
USHORT VioGetCurState(USHORT* row, USHORT* col, USHORT* wrap_pending, USHORT vio_handle);
USHORT VioSetCurState(USHORT row, USHORT col, USHORT wrap_pending, USHORT vio_handle);
// The screen in use (MAIN_SCREEN or ALTERNATE_SCREEN), for a window to give its
// cells back to the screen it was opened over.
USHORT screen_in_use();
// VioWrtCellStr and VioSetCurState on screen, in use or not; on a screen not in
// use the position goes to its saved cursor (ScreenModel::set_cursor_state_on).
USHORT screen_write_cells_on(USHORT screen, const UCHAR* buffer, USHORT length, USHORT row,
                             USHORT col);
USHORT screen_set_cursor_on(USHORT screen, USHORT row, USHORT col, USHORT wrap_pending);
// on 1: the cursor shows while a prompt is edited, even when the host hid it; 0
// gives the host's choice back (whatever it asked meanwhile).
USHORT VioSetEditCursor(USHORT on, USHORT vio_handle);

// Where the screen's answers to the host (cursor position report, device
// attributes) go: sink is called with each whole answer, on the thread applying
// received text, with the screen lock held, so it must only store the answer and
// return. Null (the default) drops them. Set once at start-up.
void set_reply_sink(void (*sink)(const char* text, std::size_t n));
// Received text is decoded as UTF-8 (on) or taken as code page 437 bytes (off, the
// default).
void screen_set_utf8(bool on);
// True while the host has asked for cursor-key application mode (ESC [ ? 1 h).
bool screen_cursor_keys_application();
// True while the host has asked for keypad application mode (ESC =, left by ESC >).
bool screen_keypad_application();

// The rows the user's terminal shows at once: SCREEN_ROWS, or SCREEN_ROWS - 1 on
// a terminal of 24 rows (term/view_rows.hpp). Any thread.
int screen_rows_shown();
// The screen row on the top row of the user's terminal now (0 unless a 24-row
// view has moved down). Any thread.
int screen_top_row_shown();

// A pop-up window's rows, top to bottom, shown whole while it is open, and their
// release when it closes (in the reverse order of the opening). Keyboard thread.
void screen_keep_rows_shown(int top, int bottom);
void screen_release_rows_shown();

// A window that stays open while received text goes on (the settings form) is
// drawn on a layer over the screen (ScreenModel::open_layer): the cell and cursor
// operations above are the layer's until screen_close_layer, teletype writes go
// to the screen beneath it, and closing shows that screen as it is then.
// Keyboard thread.
void screen_open_layer();
void screen_close_layer();

// --- for the rest of platform/ and the tests (with_screen and the queue: screen_state.hpp) ---
// Blank screen, home cursor, entry cursor shape, parser idle.
void screen_reset();
