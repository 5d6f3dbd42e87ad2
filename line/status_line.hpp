// The status line: one row below the 25 x 80 screen, shown by the console when
// the user's terminal has a row to spare (none on a terminal of exactly 25 rows).
#pragma once
#include <cstddef>

// The line's width. A device name too long to leave the rest in view is shown
// by its end, after "...".
constexpr std::size_t STATUS_LINE_WIDTH = 80;

// Remembers what the line shows: the port's device, its bit rate and format (data
// bits, parity letter, stop bits, as in 8N1), the flow control chosen
// (session_options.flow, shown after the format unless it is none), and the capture file
// (null: none), and shows the line. Main thread, at start-up once the port is open.
void status_line_start(unsigned long bit_rate, char parity, int data_bits, int stop_bits,
                       const char* capture_name);

// The line's last part names the help key: "Alt-H help" unless text is set, which
// writes the part into its buffer of size bytes (the keys set it for a command
// prefix, whose state changes the part). Any thread; null gives the default back.
void status_line_set_help_key(void (*text)(char* text, std::size_t size));

// Shows the line again with the port's lost state as it is now. Any thread.
void status_line_refresh();

// The port's new settings (after the line window applied them), shown at once;
// flow is shown after the format unless it is "none". Any thread.
void status_line_set_settings(unsigned long bit_rate, char parity, int data_bits, int stop_bits,
                              const char* flow);

// The modem lines part ("DTR RTS CTS DCD"; empty: none shown). Any thread.
void status_line_set_lines(const char* lines);

// The capture part: "Capture: NAME", or "No capture" for null. Any thread.
void status_line_set_capture(const char* capture_name);
// A shared session's clients now ("Shared: 2 clients" after the modem lines).
// Any thread.
void status_line_set_share(int clients);

// Shows text (a command's wait or progress, "Upload: 640 of 5000 bytes") on the
// status line in place of the capture's part, until the next call; null or "" gives
// the capture's part back. Where the terminal has no row for the status line, the
// line is drawn over a row of the screen while text is shown, and that row is
// given back with the last call, so nothing of the progress is left on the
// screen or written over the host's text. Returns true (the text is seen either
// way). Keyboard thread.
bool status_line_progress(const char* text);

// The running script's part ("Script: boot.lua", or its own status text),
// shown after the port's part; null or "" when none runs. Any thread.
void status_line_set_script(const char* text);
