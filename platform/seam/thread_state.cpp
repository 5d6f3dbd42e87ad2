/*
 * Keeps a per-thread pointer to a stop flag with its wake-up channels, and two fixed tables of
 * hooks for the process's end. request_stop raises the flag first and then wakes the thread
 * through its eventfd, its registered condition variable and its sleep, so a woken thread finds
 * the flag set when it reaches stop_point.
 */
#include "platform/seam/thread_state.hpp"

#include <sys/eventfd.h>
#include <unistd.h>

#include <array>
#include <cstdint>

namespace {

thread_local ThreadState* self = nullptr;

std::array<void (*)(), 8> exit_hooks{};
std::atomic<int> exit_hook_count{0};

// Read by a signal handler: plain atomics, filled before they are counted.
std::array<std::atomic<void (*)()>, 8> signal_hooks{};
std::atomic<int> signal_hook_count{0};
std::atomic<bool> signal_hooks_ran{false};

}  // namespace

ThreadState::ThreadState() : wake_fd(::eventfd(0, EFD_CLOEXEC | EFD_NONBLOCK)) {}

ThreadState::~ThreadState() {
  if (wake_fd >= 0) ::close(wake_fd);
}

ThreadState* self_state() {
  return self;
}

void set_self_state(ThreadState* s) {
  self = s;
}

bool stop_requested_here() {
  return self != nullptr && self->stop.load();
}

void stop_point() {
  if (stop_requested_here()) throw ThreadStopped{};
}

int self_wake_fd() {
  return self ? self->wake_fd : -1;
}

void note_waiting_on(std::condition_variable* cv, std::mutex* m) {
  if (!self) return;
  std::lock_guard<std::mutex> g(self->wait_mu);
  self->waiting_cv = cv;
  self->waiting_m = m;
}

void request_stop(ThreadState& s) {
  s.stop = true;
  if (s.wake_fd >= 0) {
    const std::uint64_t one = 1;
    (void)!::write(s.wake_fd, &one, sizeof one);
  }
  // Copied out so that wait_mu is free before *m is locked: a waiter calling note_waiting_on with
  // its own mutex held takes the two in the opposite order, and holding both here could deadlock.
  std::condition_variable* cv;
  std::mutex* m;
  {
    std::lock_guard<std::mutex> g(s.wait_mu);
    cv = s.waiting_cv;
    m = s.waiting_m;
  }
  // Under the waiter's own lock, so the notice cannot fall between its look at
  // the request and its wait.
  if (cv && m) {
    std::lock_guard<std::mutex> g(*m);
    cv->notify_all();
  }
  std::lock_guard<std::mutex> g(s.sleep_mu);
  s.sleep_cv.notify_all();
}

void on_process_exit(void (*hook)()) {
  // Each caller gets its own slot. A ninth gets 8 and is ignored, yet still counted, hence the
  // clamp in run_exit_hooks; a slot counted but not yet filled is null and skipped there.
  const int i = exit_hook_count.fetch_add(1);
  if (i < static_cast<int>(exit_hooks.size())) exit_hooks[static_cast<std::size_t>(i)] = hook;
}

void run_exit_hooks() {
  int n = exit_hook_count.load();
  if (n > static_cast<int>(exit_hooks.size())) n = static_cast<int>(exit_hooks.size());
  for (int i = n - 1; i >= 0; --i)
    if (exit_hooks[static_cast<std::size_t>(i)]) exit_hooks[static_cast<std::size_t>(i)]();
}

void on_fatal_signal(void (*hook)()) {
  const int i = signal_hook_count.load();
  if (i >= static_cast<int>(signal_hooks.size())) return;
  signal_hooks[static_cast<std::size_t>(i)].store(hook);
  signal_hook_count.fetch_add(1);
}

void run_fatal_signal_hooks() {
  // The exchange lets one caller through, even when a second signal arrives while the hooks run.
  if (signal_hooks_ran.exchange(true)) return;
  for (int i = signal_hook_count.load() - 1; i >= 0; --i)
    if (auto hook = signal_hooks[static_cast<std::size_t>(i)].load()) hook();
}
