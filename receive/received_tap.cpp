#include "receive/received_tap.hpp"

#include <atomic>
#include <mutex>

#include "line/port_watch.hpp"
#include "platform/clock.hpp"
#include "platform/sync.hpp"

namespace {

std::atomic<bool> open_flag{false};
std::atomic<bool> stop_flag{false};
std::atomic<bool> waiting{false};
std::atomic<bool> put_since_notify{false};
std::mutex mu;
std::string kept;  // under mu
// Set by the reader before it looks, cleared by every put and wake: a clear
// between the look and the wait ends the wait at once.
Event tap_event;
void (*pump_fn)(long) = nullptr;
constexpr long PUMP_SLICE_MS = 100;

bool something_there() {
  std::lock_guard<std::mutex> g(mu);
  return !kept.empty();
}

}  // namespace

void received_tap_open() {
  {
    std::lock_guard<std::mutex> g(mu);
    kept.clear();
  }
  stop_flag = false;
  open_flag = true;
  port_watch_on_change(received_tap_wake);
}

void received_tap_close() {
  open_flag = false;
  std::lock_guard<std::mutex> g(mu);
  kept.clear();
  kept.shrink_to_fit();
}

bool received_tap_is_open() {
  return open_flag.load(std::memory_order_relaxed);
}

void received_tap_put(const UCHAR* bytes, std::size_t n) {
  if (n == 0 || !open_flag.load(std::memory_order_relaxed)) return;
  {
    std::lock_guard<std::mutex> g(mu);
    kept.append(reinterpret_cast<const char*>(bytes), n);
  }
  put_since_notify.store(true, std::memory_order_release);
}

void received_tap_notify() {
  if (put_since_notify.exchange(false, std::memory_order_acq_rel)) tap_event.clear();
}

std::size_t received_tap_take(std::string& out) {
  std::lock_guard<std::mutex> g(mu);
  const std::size_t n = kept.size();
  out += kept;
  kept.clear();
  return n;
}

TapWait received_tap_wait(long timeout_ms) {
  struct Waiting {
    Waiting() { waiting = true; }
    ~Waiting() { waiting = false; }
  } in_wait;
  const TimePoint start = PlatformClock::now();
  bool pumped = false;  // a pump of no time still takes what has come
  for (;;) {
    tap_event.set();
    if (stop_flag) return TapWait::STOPPED;
    if (something_there()) return TapWait::DATA;
    if (port_is_lost()) return TapWait::LOST;
    long left = -1;
    if (timeout_ms >= 0) {
      const long spent = static_cast<long>((PlatformClock::now() - start).count());
      const bool passed = spent >= timeout_ms;
      if (passed && (pump_fn == nullptr || pumped)) return TapWait::TIMEOUT;
      left = passed ? 0 : timeout_ms - spent;
    }
    pumped = true;
    if (pump_fn != nullptr) {
      // The round waits for input itself, in slices, so a stop asked meanwhile
      // (a key at a time) ends the wait within one.
      pump_fn(left < 0 || left > PUMP_SLICE_MS ? PUMP_SLICE_MS : left);
    } else {
      (void)tap_event.wait_clear(left < 0 ? NO_TIME_LIMIT : Millis(left));
    }
  }
}

void received_tap_stop() {
  stop_flag = true;
  tap_event.clear();
}

bool received_tap_stop_asked() {
  return stop_flag;
}

void received_tap_wake() {
  tap_event.clear();
}

bool received_tap_reader_waiting() {
  return waiting;
}

void received_tap_set_pump(void (*pump)(long timeout_ms)) {
  pump_fn = pump;
}

bool received_tap_pumped() {
  return pump_fn != nullptr;
}
