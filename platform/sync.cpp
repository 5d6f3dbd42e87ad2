#include "platform/sync.hpp"

#include "platform/seam/backend.hpp"
#include "platform/seam/thread_state.hpp"

namespace sync_detail {

void Semaphore::set() {
  set_.store(true, std::memory_order_release);
}

void Semaphore::clear() {
  // The exchange's full barrier orders the clear before the look at waiters_,
  // against a waiter's count before its look at the flag: a waiter that counts
  // itself later sees the flag clear, one counted already is told under m_.
  // Without waiters (an upload clears once for each 64-byte chunk) that is the
  // whole cost.
  set_.exchange(false);
  if (waiters_.load() == 0) return;
  std::lock_guard<std::mutex> g(m_);
  ++clears_;
  // Set again meanwhile (a request that saw the clear took it, or set()):
  // nothing to hand on.
  if (!set_.load() && !queue_.empty()) {
    // Hand the semaphore to the oldest request: it stays set, now owned by it.
    granted_ = queue_.front() + 1;
    queue_.pop_front();
    set_.store(true);
  }
  cv_.notify_all();
}

bool Semaphore::wait_clear(Millis timeout) {
  stop_point();
  if (!set_.load()) return true;
  bool cleared;
  {
    std::unique_lock<std::mutex> lk(m_);
    ++waiters_;
    const unsigned long long seen = clears_.load();
    cleared = !set_.load();
    if (!cleared) {
      note_waiting_on(&cv_, &m_);
      cleared = backend().wait(lk, cv_, limit_ms(timeout), [&] {
        return !set_.load() || clears_.load() != seen || stop_requested_here();
      });
      note_waiting_on(nullptr, nullptr);
      cleared = cleared && (!set_.load() || clears_.load() != seen);
    }
    --waiters_;
  }
  stop_point();
  return cleared;
}

bool Semaphore::request(Millis timeout) {
  stop_point();
  bool granted;
  {
    std::unique_lock<std::mutex> lk(m_);
    if (!set_.load() && queue_.empty()) {
      set_.store(true);
      return true;
    }
    if (timeout.count() == 0) return false;
    const unsigned long long ticket = next_ticket_++;
    queue_.push_back(ticket);
    ++waiters_;
    // A clear that came before the count was seen by no one: take it now.
    if (!set_.load() && queue_.front() == ticket) {
      queue_.pop_front();
      set_.store(true);
      --waiters_;
      return true;
    }
    note_waiting_on(&cv_, &m_);
    backend().wait(lk, cv_, limit_ms(timeout),
                   [&] { return granted_ == ticket + 1 || stop_requested_here(); });
    note_waiting_on(nullptr, nullptr);
    --waiters_;
    granted = granted_ == ticket + 1;
    if (granted) {
      granted_ = 0;
    } else {
      for (auto it = queue_.begin(); it != queue_.end(); ++it) {
        if (*it == ticket) {
          queue_.erase(it);
          break;
        }
      }
    }
  }
  // Granted to a thread that is asked to stop meanwhile: it ends without it.
  if (granted && stop_requested_here()) clear();
  stop_point();
  return granted;
}

}  // namespace sync_detail
