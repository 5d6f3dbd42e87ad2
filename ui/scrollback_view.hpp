// The scrollback view: the history of lines scrolled off the top and the screen
// below them, shown in place of the terminal screen while received data goes on
// into the screen, the history and the capture file underneath.
//
// The view is as tall as what the user's terminal shows (24 rows of a 24-row
// terminal, whose view is held at the top while it is open), and its position
// (top right), question and notices are on the rows shown.
//
// Keys in the view: PgUp/PgDn the rows shown less one, Up/Down a line, Home the
// oldest line, End the live screen's rows as the view opened on them, Left/Right nothing; "/" asks
// for text and searches for it backwards (Enter searches, Esc drops the question), "n" searches
// again; Shift- PgUp pages up as PgUp does. Esc and every other key close the view (the key is used
// up) and the live screen is shown as it is then. While the view is open its bottom row says "new
// data below" once the live screen has changed.
//
// Keyboard thread only.
#pragma once
#include "platform/clock.hpp"
#include "platform/seam/os2_types.hpp"

// Scan code the key decoder gives Shift-PgUp (chChar 0xE0), which opens the view;
// a PC keyboard has none of its own.
inline constexpr UCHAR SCAN_SHIFT_PGUP = 0xC9;
inline constexpr UCHAR SCAN_ALT_B = 0x30;

// The command of Alt-B (page_up false) and Shift-PgUp (page_up true: the view
// opens a page up, as Shift-PgUp scrolls back at once on other consoles): opens
// the view and runs it until a key closes it. Keys are read without waiting;
// between them the view looks for changes of the live screen every VIEW_POLL.
void scrollback_command(bool page_up);
inline constexpr Millis VIEW_POLL{50};

// The steps of scrollback_command, also for tests.
// Opens the view at the live screen's rows (the screen as it is now).
void scrollback_view_open();
// Acts on key; returns false when the key closes the view (it is then closed).
bool scrollback_view_key(const KBDKEYINFO& key);
// Shows "new data below" once the live screen has changed since the view opened.
void scrollback_view_poll();
// Closes the view (if open): the live screen is shown again.
void scrollback_view_close();
