#include "platform/linux/console_signals.hpp"

#include <atomic>

#include "platform/linux/fatal_signals.hpp"
#include "platform/seam/thread_state.hpp"

namespace console_parts {
namespace {

// The console the handlers act for; null while there is none.
Console* signalled = nullptr;

// A fatal-signal hook (async-signal-safe).
void restore_from_signal() {
  Console* c = signalled;
  if (c && c->open.exchange(false)) {
    (void)!::write(c->out_fd, c->restore.data(), c->restore.size());
    ::tcsetattr(c->in_fd, TCSAFLUSH, &c->saved);
  }
}

void on_winch(int) {
  Console* c = signalled;
  if (c) {
    const char b = 1;
    (void)!::write(c->winch_pipe[1], &b, 1);
  }
}

}  // namespace

void install_signals(Console& c) {
  signalled = &c;
  install_fatal_signal_handlers();
  static std::atomic<bool> hooked{false};
  if (!hooked.exchange(true)) on_fatal_signal(restore_from_signal);
  struct sigaction wa {};
  wa.sa_handler = on_winch;
  sigemptyset(&wa.sa_mask);
  wa.sa_flags = SA_RESTART;
  ::sigaction(SIGWINCH, &wa, nullptr);
}

// The fatal-signal handlers stay: the port still needs them, and the hook
// above does nothing once the console is closed.
void reset_signals() {
  ::signal(SIGWINCH, SIG_DFL);
  signalled = nullptr;
}

}  // namespace console_parts
