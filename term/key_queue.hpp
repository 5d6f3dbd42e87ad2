// The keyboard's type-ahead: keys in the order typed, each usable from a time on
// the backend's clock (always 0 on the real keyboard; scripted on the fake).
// Thread-safe.
#pragma once

#include <atomic>
#include <condition_variable>
#include <deque>
#include <mutex>

#include "platform/seam/os2_types.hpp"

class KeyQueue {
 public:
  void push(UCHAR ch, UCHAR scan, unsigned long long available_at = 0);
  // A whole record (its shift state and character kept).
  void push(const KBDKEYINFO& key, unsigned long long available_at = 0);
  // Takes the first key if it is available at time now.
  bool pop_if_ready(unsigned long long now, KBDKEYINFO* key);
  // Time from which the first key is available; false when the queue is empty.
  bool first_time(unsigned long long* at);
  void clear();
  bool empty();
  // The wake-up of the keyboard thread's wait (not a key), with the events it
  // brings as bits: raised by any thread, taken once (all bits raised since).
  void wake(unsigned events);
  unsigned take_wake();
  // True when no key is waiting, without the lock (a key pushed at this moment
  // may be seen only by the next look): for a poll made very often, as an
  // upload's Esc poll for each chunk.
  bool looks_empty() const { return count_.load(std::memory_order_acquire) == 0; }

  std::mutex mu;
  std::condition_variable cv;

 private:
  struct Entry {
    KBDKEYINFO key;
    unsigned long long at;
  };
  std::deque<Entry> keys_;
  std::atomic<std::size_t> count_{0};  // keys_.size(), changed under mu

 public:
  // For callers that already hold mu.
  bool locked_empty() const { return keys_.empty(); }
  bool locked_pop_if_ready(unsigned long long now, KBDKEYINFO* key);
  bool locked_woken() const { return events_ != 0; }
  unsigned locked_take_wake() {
    const unsigned e = events_;
    events_ = 0;
    return e;
  }

 private:
  unsigned events_ = 0;
};
