// The program's threads, each with a stop request.
//
// A Thread runs a procedure until the procedure returns or its thread is asked
// to stop. A stop request wakes the thread wherever it waits in the platform (a
// port read, a key read, a sleep, an event or a mutex), and that wait, or the
// next one, ends the thread there: the procedure never runs on past it. A loop
// that does not wait may ask stop_requested_here(). Whoever owns the Thread joins
// it (stop() does both), so nothing it uses is closed beneath it.
#pragma once

#include <memory>
#include <system_error>
#include <thread>
#include <vector>

#include "platform/seam/thread_state.hpp"

class Thread {
 public:
  Thread() = default;
  // Stops the thread and waits for it, if it still runs.
  ~Thread();
  Thread(const Thread&) = delete;
  Thread& operator=(const Thread&) = delete;

  // Starts body on a new thread running concurrently with the caller. Returns
  // no error, or the system's (resource_unavailable_try_again) when no thread
  // can be made; a Thread already running is refused (device_or_resource_busy).
  // Owner's thread.
  [[nodiscard]] std::error_code start(void (*body)());

  // Asks the thread to stop and wakes its waits; returns at once. Any thread.
  void request_stop();
  // Waits until the thread has ended (from the thread itself: does nothing).
  // Owner's thread.
  void join();
  // request_stop, then join. Does nothing for a thread not started.
  void stop();
  // True from start until the thread has been joined.
  [[nodiscard]] bool started() const { return thread_.joinable(); }

  // Raises the thread to the time-critical class, step steps above the others
  // that were raised (best effort: a normal user cannot raise priorities, and
  // the call then changes nothing). Owner's thread, after start.
  void set_time_critical(int step);

 private:
  std::shared_ptr<ThreadState> state_;
  std::thread thread_;
};

// The system's ids of the threads started here that run now, for tests that
// watch what a thread costs while idle. Any thread.
[[nodiscard]] std::vector<long> running_thread_ids();

// Ends the process with code: runs the exit hooks (the console restores the
// user's terminal), flushes the standard streams and ends every thread at once.
// For the program's top only. Never returns.
[[noreturn]] void end_process(int code);
