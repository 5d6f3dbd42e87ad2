/*
 * Keys pass in order through one deque under mu, while wake-up events gather as bits in events_
 * beside it; both arrivals notify cv, so a waiter has to look at both.
 */
#include "term/key_queue.hpp"

void KeyQueue::push(UCHAR ch, UCHAR scan, unsigned long long available_at) {
  KBDKEYINFO key{};
  key.chChar = ch;
  key.chScan = scan;
  push(key, available_at);
}

void KeyQueue::push(const KBDKEYINFO& key, unsigned long long available_at) {
  std::lock_guard<std::mutex> g(mu);
  keys_.push_back({key, available_at});
  // Set on the stored copy, so a queued record counts as a complete character whatever status the
  // caller gave.
  keys_.back().key.fbStatus = KBDTRF_FINAL_CHAR_IN;
  count_.store(keys_.size(), std::memory_order_release);
  cv.notify_all();
}

bool KeyQueue::locked_pop_if_ready(unsigned long long now, KBDKEYINFO* key) {
  // Only the front is tested: a key due at 50 holds back a later one due at 10, which keeps the
  // typing order.
  if (keys_.empty() || keys_.front().at > now) return false;
  *key = keys_.front().key;
  keys_.pop_front();
  count_.store(keys_.size(), std::memory_order_release);
  return true;
}

bool KeyQueue::pop_if_ready(unsigned long long now, KBDKEYINFO* key) {
  std::lock_guard<std::mutex> g(mu);
  return locked_pop_if_ready(now, key);
}

bool KeyQueue::first_time(unsigned long long* at) {
  std::lock_guard<std::mutex> g(mu);
  if (keys_.empty()) return false;
  *at = keys_.front().at;
  return true;
}

void KeyQueue::clear() {
  std::lock_guard<std::mutex> g(mu);
  // Only keys are dropped; wake bits already raised in events_ stay for take_wake.
  keys_.clear();
  count_.store(0, std::memory_order_release);
}

void KeyQueue::wake(unsigned events) {
  std::lock_guard<std::mutex> g(mu);
  events_ |= events;
  cv.notify_all();
}

unsigned KeyQueue::take_wake() {
  std::lock_guard<std::mutex> g(mu);
  return locked_take_wake();
}

bool KeyQueue::empty() {
  std::lock_guard<std::mutex> g(mu);
  return keys_.empty();
}
