// The process's own standard input and output as data, for a run without a
// screen (--batch): what the port receives goes to standard output, standard
// input goes to the port, and SIGINT and SIGTERM ask for an orderly end.
#pragma once
#include <cstddef>
#include <system_error>

#include "platform/seam/os2_types.hpp"

// True when standard input (in) or standard output (out) is a terminal. Any
// thread.
bool standard_input_is_terminal();
bool standard_output_is_terminal();

// Waits until standard input has something (or has ended) and reads up to n
// bytes of it into buf. *got 0 and no error: the input has ended. A thread
// asked to stop (platform/thread.hpp) ends in the wait; a read error is the
// system's errno. The thread that reads it only.
[[nodiscard]] std::error_code standard_input_read(UCHAR* buf, std::size_t n, std::size_t* got);

// Writes all n bytes to standard output, as they are (no line-end change).
// Returns no error, or the system's errno (EPIPE: the reader has gone). Any
// thread.
[[nodiscard]] std::error_code standard_output_write(const UCHAR* bytes, std::size_t n);

// From now on SIGINT and SIGTERM do not end the process at once: on_stop(signo)
// is called on a thread of its own (not in the handler), once per signal, so it
// may take locks and clear semaphores; every other fatal signal keeps the
// handler that gives the terminal and the port back. Returns no error, or why
// the pipe or the thread could not be made. Main thread, once, before the port
// is opened.
[[nodiscard]] std::error_code watch_stop_signals(void (*on_stop)(int signo));
