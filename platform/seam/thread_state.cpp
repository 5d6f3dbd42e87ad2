/*
 * Holds the thread table, the calling thread's pointer into it and two fixed lists of hooks. A
 * started thread sets its record first; its suspend checks, wait registrations and parking then go
 * through that thread-local pointer, and threads without a record fall through unchanged. Hooks
 * are stored by a rising counter and run from the highest index down.
 */
#include "platform/seam/thread_state.hpp"

namespace {

// Never destroyed: parked threads use their records until the process ends.
std::array<ThreadRecord, MAX_THREADS>& records = *new std::array<ThreadRecord, MAX_THREADS>;
thread_local ThreadRecord* self = nullptr;

std::array<void (*)(), 8> exit_hooks{};
std::atomic<int> exit_hook_count{0};

// Read by a signal handler: plain atomics, filled before they are counted.
std::array<std::atomic<void (*)()>, 8> signal_hooks{};
std::atomic<int> signal_hook_count{0};
std::atomic<bool> signal_hooks_ran{false};

}  // namespace

std::array<ThreadRecord, MAX_THREADS>& thread_records() {
  return records;
}

ThreadRecord* self_record() {
  return self;
}

void set_self_record(ThreadRecord* r) {
  self = r;
}

bool self_suspended() {
  return self != nullptr && self->suspend.load();
}

int self_wake_fd() {
  return self ? self->wake_fd : -1;
}

void note_waiting_on(std::condition_variable* cv, std::mutex* m) {
  if (!self) return;
  // Both pointers change under one lock, so a reader holding wait_mu never pairs the condition
  // variable of one wait with the mutex of another.
  std::lock_guard<std::mutex> g(self->wait_mu);
  self->waiting_cv = cv;
  self->waiting_m = m;
}

void park_if_suspended() {
  if (!self_suspended()) return;
  std::unique_lock<std::mutex> lk(self->park_mu);
  self->parked = true;
  self->park_cv.notify_all();
  // The wait releases park_mu, so a thread watching parked can take it; the loop swallows
  // wake-ups, so this call never returns.
  for (;;) self->park_cv.wait(lk);
}

void on_process_exit(void (*hook)()) {
  const int i = exit_hook_count.fetch_add(1);
  if (i < static_cast<int>(exit_hooks.size())) exit_hooks[static_cast<std::size_t>(i)] = hook;
}

void run_exit_hooks() {
  int n = exit_hook_count.load();
  // The counter also counts ignored registrations: after 10 calls it is 10, is cut to 8 here, and
  // the loop starts at index 7.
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
  // exchange returns the old value, so a hook that itself raises a fatal signal cannot start the
  // hooks again.
  if (signal_hooks_ran.exchange(true)) return;
  for (int i = signal_hook_count.load() - 1; i >= 0; --i)
    if (auto hook = signal_hooks[static_cast<std::size_t>(i)].load()) hook();
}
