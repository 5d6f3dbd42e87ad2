// The process's signal dispositions: what ends it gives the terminal and the
// port back first.
#pragma once

// Installs, once per process, a handler for every signal whose default action
// ends the process (SIGHUP, SIGINT, SIGQUIT, SIGILL, SIGTRAP, SIGABRT, SIGBUS,
// SIGFPE, SIGUSR1, SIGSEGV, SIGUSR2, SIGALRM, SIGTERM, SIGSTKFLT, SIGXCPU,
// SIGVTALRM, SIGPROF, SIGIO, SIGPWR, SIGSYS): it runs the fatal-signal hooks
// (platform/seam/thread_state.hpp) and then dies of the same signal. SIGPIPE and
// SIGXFSZ are ignored, so a write to a closed pipe or past the file-size limit
// fails with an error (EPIPE, EFBIG) that the caller reports. Any thread; later
// calls do nothing.
void install_fatal_signal_handlers();
