#include "platform/linux/fatal_signals.hpp"

#include <signal.h>

#include <atomic>

#include "platform/seam/thread_state.hpp"

namespace {

constexpr int FATAL_SIGNALS[] = {SIGHUP,  SIGINT,    SIGQUIT, SIGILL,  SIGTRAP, SIGABRT, SIGBUS,
                                 SIGFPE,  SIGUSR1,   SIGSEGV, SIGUSR2, SIGALRM, SIGTERM, SIGSTKFLT,
                                 SIGXCPU, SIGVTALRM, SIGPROF, SIGIO,   SIGPWR,  SIGSYS};

std::atomic<bool> installed{false};

void on_fatal(int sig) {
  run_fatal_signal_hooks();
  // SA_RESETHAND has put the default back: the signal now ends the process as
  // it would have, with the same status for the parent to see.
  ::raise(sig);
}

}  // namespace

void install_fatal_signal_handlers() {
  if (installed.exchange(true)) return;
  ::signal(SIGPIPE, SIG_IGN);
  ::signal(SIGXFSZ, SIG_IGN);
  struct sigaction sa {};
  sa.sa_handler = on_fatal;
  sigemptyset(&sa.sa_mask);
  for (int s : FATAL_SIGNALS) sigaddset(&sa.sa_mask, s);  // one at a time
  sa.sa_flags = SA_RESETHAND;
  for (int s : FATAL_SIGNALS) ::sigaction(s, &sa, nullptr);
}
