// Time: the platform's monotonic clock, sleeping, the local time of day and the
// speaker.
//
// Every one of these goes through the installed backend's clock, so on the fake
// platform they run in virtual time and a 24-second wait costs nothing. Any thread.
#pragma once

#include <chrono>
#include <cstdint>

#include "platform/seam/millis.hpp"

// The platform's monotonic clock (virtual on the fake), as a std::chrono clock:
// differences of its time points are durations, so a time-out is a point to reach
// rather than a count of milliseconds that wraps.
struct PlatformClock {
  using duration = std::chrono::milliseconds;
  using rep = duration::rep;
  using period = duration::period;
  using time_point = std::chrono::time_point<PlatformClock>;
  static constexpr bool is_steady = true;
  static time_point now() noexcept;
};

using TimePoint = PlatformClock::time_point;

// Sleeps d on the platform's clock; zero yields. A thread asked to stop
// (thread.hpp) ends in it at once.
void sleep_for(Millis d);

// The local date and time of day, to the millisecond.
struct LocalTime {
  int year;          // 2027
  int month;         // 1-12
  int day;           // 1-31
  int weekday;       // 0 Sunday - 6
  int hours;         // 0-23
  int minutes;       // 0-59
  int seconds;       // 0-60
  int milliseconds;  // 0-999
};

// The local time of day from the backend's wall clock (on the fake: its starting
// time plus the virtual clock).
[[nodiscard]] LocalTime local_time();

// Sounds hz hertz for d; returns after it.
void beep(unsigned hz, Millis d);
