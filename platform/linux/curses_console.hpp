// The console on the user's terminal: one thread that draws the screen model with
// ncursesw, and the terminal's input decoded into keys by the thread that asks
// for a key (read_key on the keyboard thread), which reads the terminal itself.
//
// Called by the main thread only: console_open once start-up has opened the port
// and the capture file, console_close (also run by end_process) at the end. While the
// console is open, program messages (out_printf and the like) go to the screen at
// the cursor; before it opens they go to the real streams and onto the model, so
// the banner is on the first screen.
#pragma once

// Opens the console on the terminal of in_fd/out_fd: alternate screen, raw
// input, the model drawn whenever it changes, and the status line below the
// screen when the terminal has more than 25 rows. Returns 0; 1 when either is not
// a terminal, 2 when the terminal cannot be set up (unknown TERM, or one without
// cursor addressing such as TERM=dumb), 3 when the console thread cannot be
// started (the terminal is given back first). Restores the
// user's terminal on console_close, on end_process, on SIGTERM, SIGHUP and SIGQUIT,
// and on a crash.
int console_open(int in_fd = 0, int out_fd = 1);

// Draws what is still undrawn, stops the console thread and gives the user's
// terminal back as it was (modes, cursor, colours, main screen). Idempotent.
void console_close();

// Screen updates sent to the terminal since the console opened (for benchmarks).
unsigned long console_update_count();

// True while the model has changes that the terminal does not show yet.
bool console_drawing_pending();

// Keeps the terminal the console runs on from being opened as the port (and
// /dev/tty, its other name): keys would go to both, and the terminal would be
// left at the port's settings. Call before the port is opened. Main thread.
void console_claim_terminal();
