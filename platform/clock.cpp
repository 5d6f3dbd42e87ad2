#include "platform/clock.hpp"

#include <condition_variable>
#include <ctime>
#include <mutex>
#include <thread>

#include "platform/seam/backend.hpp"
#include "platform/seam/thread_state.hpp"

PlatformClock::time_point PlatformClock::now() noexcept {
  return time_point(duration(static_cast<rep>(backend().now_ms())));
}

void sleep_for(Millis d) {
  stop_point();
  if (d.count() <= 0) {
    std::this_thread::yield();
    return;
  }
  // Each thread sleeps on its own condition variable, which a stop request
  // notifies; a thread the platform did not start shares one.
  static std::mutex shared_mu;
  static std::condition_variable shared_cv;
  ThreadState* self = self_state();
  std::mutex& m = self ? self->sleep_mu : shared_mu;
  std::condition_variable& cv = self ? self->sleep_cv : shared_cv;
  {
    std::unique_lock<std::mutex> lk(m);
    backend().wait(lk, cv, limit_ms(d), [] { return stop_requested_here(); });
  }
  stop_point();
}

LocalTime local_time() {
  const long long local_ms = backend().local_time_ms();
  long long secs = local_ms / 1000;
  long long ms = local_ms % 1000;
  if (ms < 0) ms += 1000, secs -= 1;
  // A stamp per received line asks many times a second: the date's parts are
  // worked out once per second.
  thread_local long long cached_secs = -1;
  thread_local tm parts{};
  if (secs != cached_secs) {
    const time_t t = static_cast<time_t>(secs);
    ::gmtime_r(&t, &parts);  // already local: the offset is in the count
    cached_secs = secs;
  }
  return LocalTime{parts.tm_year + 1900, parts.tm_mon + 1, parts.tm_mday, parts.tm_wday,
                   parts.tm_hour,        parts.tm_min,     parts.tm_sec,  static_cast<int>(ms)};
}

void beep(unsigned hz, Millis d) {
  stop_point();
  backend().beep(static_cast<USHORT>(hz), static_cast<USHORT>(limit_ms(d)));
}
