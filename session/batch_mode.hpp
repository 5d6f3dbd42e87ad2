// The run without a screen (--batch, or a script with standard input or output
// not a terminal): received bytes go to standard output as the screen would
// show them (line-end mappings and stamps as asked), standard input goes to the
// port until it ends, Larkpin's own lines go to standard error, and SIGINT or
// SIGTERM end the run as Alt-X does (the port's settings given back, its lock
// released).
#pragma once
#include <cstddef>
#include <system_error>

#include "platform/seam/os2_types.hpp"

// The exit status of a run whose script failed (an error in it, or a file that
// does not load), and of one that SIGINT or SIGTERM ended (128 + the signal).
inline constexpr int EXIT_SCRIPT_ERROR = 3;

// Decides once, from --batch, whether a script is given and whether standard
// input and output are terminals. Main thread, after the options.
void decide_batch_run(bool script_given);
// The decision. Any thread.
bool batch_run();

// Starts what the run needs: messages to standard error, the thread that copies
// standard input to the port, and, without a
// script and with --exit-after, the end once standard input has ended and the
// line has been quiet that long. Returns 0, or the failure of a thread's start.
// Main thread, once the port is open.
[[nodiscard]] std::error_code batch_start(bool script_runs);

// What the screen shows of a read, for standard output. Receive thread.
void batch_received(const UCHAR* bytes, std::size_t n);

// SIGINT or SIGTERM (signo) ends the run: a line on standard error, then end_run
// with 128 + signo. The signals' watch calls it (watch_stop_signals).
void stop_on_signal(int signo);

// True once end_run was called. Any thread.
bool run_end_asked();

// Ends the run with code as its exit status (clears exit_sem); the first call's
// code wins. Any thread.
void end_run(int code);
// The status the run ends with: what end_run gave, else 0. Main thread.
int run_exit_code();

// Stops the input thread (shutdown, before the port closes). Main thread.
void batch_stop();
