// Waiting between threads: an event to wait on and a fair mutex.
//
// Every wait goes through the installed backend's clock, so on the fake platform
// a time-out passes in virtual time; a thread asked to stop (thread.hpp) ends in
// any of these waits. Objects live in static storage or outlive their waiters.
#pragma once

#include <atomic>
#include <condition_variable>
#include <deque>
#include <mutex>

#include "platform/clock.hpp"

namespace sync_detail {

// A flag with waiters and an owner handed on in order of request: the body of
// both types below.
class Semaphore {
 public:
  void set();
  void clear();
  bool wait_clear(Millis timeout);
  bool request(Millis timeout);
  bool is_set() const { return set_.load(); }

 private:
  std::mutex m_;
  std::condition_variable cv_;
  // Set, clear and a wait on a clear semaphore take no lock (an upload does all
  // three for each 64-byte chunk); a thread that waits counts itself in waiters_
  // under m_ before it looks, and a clear that finds none notifies no one.
  std::atomic<bool> set_{false};
  std::atomic<unsigned long long> clears_{0};  // clears made with waiters, so they see one
  std::atomic<int> waiters_{0};                // threads in a wait or a request
  std::deque<unsigned long long> queue_;       // tickets of waiting requests, oldest first
  unsigned long long next_ticket_ = 0;
  unsigned long long granted_ = 0;  // ticket the last hand-off went to, plus one
};

}  // namespace sync_detail

// A flag that one thread sets and then waits on until another clears it (the
// end of the program, a write done, a sender woken). Starts clear.
class Event {
 public:
  Event() = default;
  Event(const Event&) = delete;
  Event& operator=(const Event&) = delete;

  // Sets the flag. Any thread.
  void set() { s_.set(); }
  // Clears it and wakes every thread waiting for that. Any thread.
  void clear() { s_.clear(); }
  // Waits until the flag is clear, or has been cleared since the call began, at
  // most timeout (NO_TIME_LIMIT: none). True when it was; false when the time
  // passed. Any thread.
  [[nodiscard]] bool wait_clear(Millis timeout = NO_TIME_LIMIT) { return s_.wait_clear(timeout); }
  // True while set (for tests and assertions).
  [[nodiscard]] bool is_set() const { return s_.is_set(); }

 private:
  sync_detail::Semaphore s_;
};

// Mutual exclusion granted in the order it was asked for: when the owner unlocks
// while others wait, the first waiter owns it before the owner can take it back,
// so a thread that unlocks and locks in a tight loop cannot starve a waiting one.
// Not recursive; any thread may unlock (an asynchronous write's end does). Meets
// Lockable, so std::lock_guard and std::unique_lock take it.
class FairMutex {
 public:
  FairMutex() = default;
  FairMutex(const FairMutex&) = delete;
  FairMutex& operator=(const FairMutex&) = delete;

  // Waits without a limit until the mutex is free, then owns it.
  void lock() { (void)s_.request(NO_TIME_LIMIT); }
  // Owns it if it is free now, waiting for no one. True when owned.
  [[nodiscard]] bool try_lock() { return s_.request(Millis(0)); }
  // Waits at most timeout. True when owned, false when the time passed.
  [[nodiscard]] bool try_lock_for(Millis timeout) { return s_.request(timeout); }
  // Gives it up; a waiting thread owns it at once.
  void unlock() { s_.clear(); }
  // True while owned (for tests and assertions).
  [[nodiscard]] bool is_locked() const { return s_.is_set(); }

 private:
  sync_detail::Semaphore s_;
};
