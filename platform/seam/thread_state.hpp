// The state every backend needs to see of the calling thread: whether it has
// been asked to stop, where it waits so that the request can wake it, and the
// hooks that run when the process ends.
//
// The threads of the program (platform/thread.hpp) own one ThreadState each; the
// backends only read the calling thread's and register where they block, so a
// stop request reaches a thread wherever it waits. Nothing here calls a backend
// or an operation above it.
#pragma once

#include <atomic>
#include <condition_variable>
#include <exception>
#include <mutex>

// One started thread's stop request and the waits it can cut short.
struct ThreadState {
  ThreadState();
  ~ThreadState();
  ThreadState(const ThreadState&) = delete;
  ThreadState& operator=(const ThreadState&) = delete;

  std::atomic<bool> stop{false};
  int wake_fd = -1;    // an eventfd, readable once a stop is requested
  std::mutex wait_mu;  // guards waiting_cv and waiting_m
  std::condition_variable* waiting_cv = nullptr;
  std::mutex* waiting_m = nullptr;
  std::mutex sleep_mu;  // a sleep waits on sleep_cv, which a stop request notifies
  std::condition_variable sleep_cv;
};

// Thrown by stop_point in a thread asked to stop; the thread's start frame
// (platform/thread.cpp) catches it, so the thread ends there. Code above the
// platform never catches it.
struct ThreadStopped {};

// The calling thread's state, or null for threads the platform did not start
// (the main thread, a test's own).
ThreadState* self_state();
// Called by a started thread first: makes s its state (null: none).
void set_self_state(ThreadState* s);

// True when the calling thread has been asked to stop. Any thread.
bool stop_requested_here();
// Throws ThreadStopped when the calling thread has been asked to stop. Every
// waiting operation of the platform calls it before it waits and after, holding
// none of its own locks.
void stop_point();
// A stop point as the scope begins and another as it ends, after every lock
// declared later in the scope has been released: for an operation with many
// returns, so that a thread asked to stop while it waited there never runs on
// in its caller with what the wait returned. Throws nothing while another
// exception unwinds.
struct StopPoints {
  StopPoints() { stop_point(); }
  // NOLINTNEXTLINE(bugprone-exception-escape): it throws ThreadStopped on purpose
  ~StopPoints() noexcept(false) {
    if (std::uncaught_exceptions() == 0) stop_point();
  }
  StopPoints(const StopPoints&) = delete;
  StopPoints& operator=(const StopPoints&) = delete;
};
// Registers the condition variable the calling thread is about to wait on, so a
// stop request can wake it; pass nulls after the wait.
void note_waiting_on(std::condition_variable* cv, std::mutex* m);
// The calling thread's wake-up descriptor for poll(), or -1 for threads the
// platform did not start. It becomes readable when the thread is asked to stop.
int self_wake_fd();
// Sets s's stop request and wakes whatever it waits on. Any thread.
void request_stop(ThreadState& s);

// Registers a hook that the process end runs first, last registered first. Up to 8;
// more are ignored. Any thread.
void on_process_exit(void (*hook)());
// Runs the registered hooks, last registered first. Called by end_process (a fatal
// signal runs the hooks of on_fatal_signal instead).
void run_exit_hooks();

// Registers a hook that a fatal signal runs before the process dies, last
// registered first. Hooks must be async-signal-safe (write, tcsetattr, ioctl).
// Up to 8; more are ignored. Any thread.
void on_fatal_signal(void (*hook)());
// Runs the fatal-signal hooks, once per process: a second call does nothing.
// Async-signal-safe; called by the fatal-signal handler.
void run_fatal_signal_hooks();
