#include "receive/start_seen.hpp"

#include <atomic>

#include "platform/clock.hpp"

namespace {
constexpr unsigned char NAK = 0x15;

// The receive thread writes, the keyboard thread reads: the character and its
// time go in one word, so the reader never pairs one with another's time.
std::atomic<unsigned long long> last_start{0};

bool is_start(unsigned char c) {
  return c == 'C' || c == NAK || c == 'G';
}
}  // namespace

void note_shown(const unsigned char* bytes, std::size_t n) {
  if (n == 0) return;
  const unsigned char last = bytes[n - 1];
  const unsigned char before = n > 1 ? bytes[n - 2] : '\n';
  // "ABC" ends in a C that asks for nothing; "...download\r\nC" and "CC" ask.
  const bool asks = is_start(last) && (before == '\r' || before == '\n' || before == last);
  const unsigned long long word =
      asks ? static_cast<unsigned long long>(PlatformClock::now().time_since_epoch().count()) << 8 |
                 last
           : 0;
  if (word != 0 || last_start.load(std::memory_order_relaxed) != 0)
    last_start.store(word, std::memory_order_relaxed);
}

UCHAR take_recent_start() {
  const unsigned long long word = last_start.exchange(0, std::memory_order_relaxed);
  if (word == 0) return 0;
  const TimePoint at{Millis(static_cast<Millis::rep>(word >> 8))};
  if (PlatformClock::now() - at > START_SEEN) return 0;
  return static_cast<UCHAR>(word & 0xFF);
}
