// The state of the layer's threads that every backend needs to see: whether the
// calling thread is being suspended, where it waits, how to wake it, and the hooks
// that run when the process ends.
//
// The kernel services (dos_kernel) start, suspend and end threads through these
// records; the backends only read the calling thread's state and register where
// they block, so a suspension can reach a thread wherever it waits. Nothing here
// calls a backend or an operation above it.
#pragma once

#include <sys/types.h>

#include <array>
#include <atomic>
#include <condition_variable>
#include <cstddef>
#include <mutex>

constexpr int NO_NICE = 1000;

// One thread the layer started. Records are never freed: a suspended thread stays
// parked on its record until the process ends.
struct ThreadRecord {
  std::atomic<bool> in_use{false};
  std::atomic<bool> suspend{false};
  std::atomic<bool> parked{false};
  int wake_fd = -1;
  std::atomic<pid_t> linux_tid{0};        // set by the thread itself as it starts
  std::atomic<int> nice_wanted{NO_NICE};  // a priority asked for before the thread ran
  void (*body)() = nullptr;
  std::mutex wait_mu;  // guards waiting_cv and waiting_m
  std::condition_variable* waiting_cv = nullptr;
  std::mutex* waiting_m = nullptr;
  std::mutex park_mu;
  std::condition_variable park_cv;
  std::condition_variable sleep_cv;  // DosSleep waits here, so a suspension can cut it short
  std::mutex sleep_mu;
};

constexpr std::size_t MAX_THREADS = 32;

// The table of records; thread ids are index + 1.
std::array<ThreadRecord, MAX_THREADS>& thread_records();
// The calling thread's record, or null for threads the layer did not start.
ThreadRecord* self_record();
// Called by a started thread first: makes r its record.
void set_self_record(ThreadRecord* r);

// True when the calling thread has been asked to stop.
bool self_suspended();
// Registers the condition variable the calling thread is about to wait on, so a
// suspension can wake it; pass nulls after the wait.
void note_waiting_on(std::condition_variable* cv, std::mutex* m);
// The calling thread's wake-up descriptor for poll(), or -1 for threads that the
// layer did not start. It becomes readable when the thread is being suspended.
int self_wake_fd();
// Called at the outermost level of every blocking operation: stops the calling
// thread for good if it is being suspended. Holds no lock when it stops.
void park_if_suspended();

// Parks at scope exit, after every lock declared later in the scope is released.
struct ParkOnExit {
  ParkOnExit() = default;
  ParkOnExit(const ParkOnExit&) = delete;
  ParkOnExit& operator=(const ParkOnExit&) = delete;
  ~ParkOnExit() { park_if_suspended(); }
};

// Registers a hook that the process end runs first, last registered first. Up to 8;
// more are ignored. Any thread.
void on_process_exit(void (*hook)());
// Runs the registered hooks, last registered first. Called by DosExit (a fatal
// signal runs the hooks of on_fatal_signal instead).
void run_exit_hooks();

// Registers a hook that a fatal signal runs before the process dies, last
// registered first. Hooks must be async-signal-safe (write, tcsetattr, ioctl).
// Up to 8; more are ignored. Any thread.
void on_fatal_signal(void (*hook)());
// Runs the fatal-signal hooks, once per process: a second call does nothing.
// Async-signal-safe; called by the fatal-signal handler.
void run_fatal_signal_hooks();
