// The console's signals: a window size change wakes the console thread, and a
// fatal signal gives the user's terminal back before the process ends.
#pragma once

#include "platform/linux/console_state.hpp"

namespace console_parts {

// Installs the fatal-signal handlers (with a hook, once per process, that
// restores c's terminal: c.restore written, c.saved set, when c is still open)
// and a SIGWINCH handler that writes a byte to c.winch_pipe. c must outlive the
// handlers (the record is never freed once open). Main thread, before ncurses
// starts, so that ncurses leaves SIGWINCH to this handler.
void install_signals(Console& c);

// Gives SIGWINCH back to its default and forgets the console. The fatal-signal
// handlers stay: the port still needs them. Main thread.
void reset_signals();

}  // namespace console_parts
