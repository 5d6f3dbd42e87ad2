// The console: keyboard and screen operations over the 25 x 80 screen model.
//
// Any thread may call these; each screen operation is atomic with respect to the
// others (one screen lock). Keyboard and screen handles are always 0. Results are 0
// unless stated. Positions off the screen are ignored; writes are cut at the end
// of their row.
#pragma once

#include <cstddef>
#include <functional>

#include "platform/screen/screen_state.hpp"
#include "platform/seam/os2_types.hpp"

// Reads a key into *key. wait IO_WAIT blocks until one is typed; IO_NOWAIT returns
// at once, with fbStatus 0 when none was waiting. Returns non-zero when the
// keyboard cannot be read.
USHORT KbdCharIn(KBDKEYINFO* key, USHORT wait, USHORT kbd_handle);
// Discards the type-ahead.
USHORT KbdFlushBuffer(USHORT kbd_handle);

// Teletype write at the cursor (ScreenModel::write_tty).
USHORT VioWrtTTY(const char* text, USHORT length, USHORT vio_handle);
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
// True while the terminal shows the status line (it has a row below the 25 x 80
// screen); false without a console or on a terminal of 25 rows or fewer. Any
// thread.
bool status_line_shown();

// The whole cursor state of the teletype: position and whether a glyph written in
// the last column still waits to wrap (a window gives both back as it closes).
USHORT VioGetCurState(USHORT* row, USHORT* col, USHORT* wrap_pending, USHORT vio_handle);
USHORT VioSetCurState(USHORT row, USHORT col, USHORT wrap_pending, USHORT vio_handle);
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

// --- for the rest of platform/ and the tests (with_screen and the queue: screen_state.hpp) ---
// Blank screen, home cursor, entry cursor shape, parser idle.
void screen_reset();
