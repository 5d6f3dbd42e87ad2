// The process's own standard input and output as data, for a run without a
// screen (--batch): what the port receives goes to standard output, standard
// input goes to the port, and SIGINT and SIGTERM ask for an orderly end.
#pragma once
#include <cstddef>

#include "platform/seam/os2_types.hpp"

// True when standard input (in) or standard output (out) is a terminal. Any
// thread.
bool standard_input_is_terminal();
bool standard_output_is_terminal();

// Waits until standard input has something (or has ended) and reads up to n
// bytes of it into buf. *got 0 with NO_ERROR: the input has ended. A thread
// asked to stop (platform/thread.hpp) ends in the wait; a read error is
// ERROR_READ_FAULT. The thread that reads it only.
USHORT standard_input_read(UCHAR* buf, std::size_t n, std::size_t* got);

// Writes all n bytes to standard output, as they are (no line-end change).
// Returns NO_ERROR or ERROR_WRITE_FAULT (the reader has gone: EPIPE). Any thread.
USHORT standard_output_write(const UCHAR* bytes, std::size_t n);

// From now on SIGINT and SIGTERM do not end the process at once: on_stop(signo)
// is called on a thread of its own (not in the handler), once per signal, so it
// may take locks and clear semaphores; every other fatal signal keeps the
// handler that gives the terminal and the port back. Returns NO_ERROR, or the
// thread's failure. Main thread, once, before the port is opened.
USHORT watch_stop_signals(void (*on_stop)(int signo));
