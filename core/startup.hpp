// The main thread: start-up, the wait for the end, and shutdown.
#pragma once
#include <cstddef>

inline constexpr std::size_t THREAD_STACK_SIZE = 2048;

// The usage text shown for a wrong command line.
extern const char* const USAGE_TEXT;

// Runs the start-up: banner, command-line check, port open and set-up, capture
// file, console (open_console returns 0 when it opened, 1 when standard input or
// output is not a terminal, 2 when the terminal cannot be used), stacks, the
// route of the answers to the host, the receive thread, their sender's thread
// (host_reply.hpp), exit_sem, the keyboard thread, "Alt-X will end this program",
// priorities. Returns 0 once both threads run; otherwise the exit code (1, or 2
// when the stacks cannot be had) after printing the failure's message.
int start_up(int argc, char** argv, int (*open_console)());

// Suspends the keyboard thread, then the receive thread and the answers' sender,
// closes the port and the capture file, and sleeps 100 ms.
void shut_down();

// Waits until exit_sem is cleared, shuts down and ends the process with code 0.
[[noreturn]] void run_until_exit();
