// The main thread: start-up, the wait for the end, and shutdown.
#pragma once
#include <cstddef>

// The usage text shown for a wrong command line.
extern const char* const USAGE_TEXT;

// start_up's result when an option (--help, --version, --list) did its work and
// the program ends with exit code 0.
inline constexpr int START_UP_ENDED = -1;

// Runs the start-up: banner, options, command-line check (a capture name of
// digits alone is refused as a misplaced bit rate), the terminal's check
// (check_console, when given, returns as open_console does without taking the
// terminal), port open and set-up, capture file, the status line's text, console
// (open_console returns 0 when it opened, 1 when standard input or output is not
// a terminal, 2 when the terminal cannot be used, 3 when its thread cannot be
// started), stacks, "Alt-X will end this program" (naming the command prefix's
// keys under --command-key), the route of the answers to the host, the receive
// thread, their sender's thread (host_reply.hpp), exit_sem, the keyboard thread,
// priorities. Nothing touches the port before every argument, option and the
// terminal have been found acceptable. Returns 0 once both threads run, START_UP_ENDED after an
// option that ends the program; otherwise the exit code (1, or 2 when the stacks cannot be had)
// after printing the failure's message. A usage error caused by one argument names it after the
// usage text; a port that does not open is followed by a line naming the device and the reason (for
// a bare word that named no profile either, that no port or profile has that name). A failure after
// the console opened calls close_console (when given) before its message, so the message lands on
// the user's terminal.
int start_up(int argc, char** argv, int (*check_console)(), int (*open_console)(),
             void (*close_console)() = nullptr);

// Stops the keyboard thread, then the receive thread, the modem lines' watch and the answers'
// sender (each asked to stop and waited for), closes the port and the capture file, and sleeps
// 100 ms.
void shut_down();

// Waits until exit_sem is cleared, shuts down and ends the process with the
// run's exit status (run_exit_code: 0 unless a run without a screen was ended
// by its script or a signal).
[[noreturn]] void run_until_exit();
