// Time-outs in milliseconds, shared by the platform's clock and the port.
#pragma once

#include <chrono>

using Millis = std::chrono::milliseconds;

// A wait that has no limit.
inline constexpr Millis NO_TIME_LIMIT = Millis::max();

// A time-out as poll() and the backends' waits take it: -1 for no limit
// (NO_TIME_LIMIT, or any negative time-out), else the milliseconds.
[[nodiscard]] constexpr long limit_ms(Millis timeout) {
  return timeout == NO_TIME_LIMIT || timeout.count() < 0 ? -1L : static_cast<long>(timeout.count());
}
