#include "platform/linux/console_keys.hpp"

#include <poll.h>
#include <time.h>

#include <algorithm>
#include <cstdint>

#include "platform/seam/thread_state.hpp"

namespace console_parts {

void define_terminfo_keys(KeyDecoder& d) {
  struct Def {
    const char* cap;
    UCHAR ch, scan;
  };
  static constexpr Def defs[] = {
      {"kcuu1", 0xE0, 0x48}, {"kcud1", 0xE0, 0x50}, {"kcub1", 0xE0, 0x4B}, {"kcuf1", 0xE0, 0x4D},
      {"khome", 0xE0, 0x47}, {"kend", 0xE0, 0x4F},  {"kpp", 0xE0, 0x49},   {"knp", 0xE0, 0x51},
      {"kich1", 0xE0, 0x52}, {"kdch1", 0xE0, 0x53}, {"kEND5", 0xE0, 0x75}, {"kf1", 0, 0x3B},
      {"kf2", 0, 0x3C},      {"kf3", 0, 0x3D},      {"kf4", 0, 0x3E},      {"kf5", 0, 0x3F},
      {"kf6", 0, 0x40},      {"kf7", 0, 0x41},      {"kf8", 0, 0x42},      {"kf9", 0, 0x43},
      {"kf10", 0, 0x44},
  };
  for (const auto& def : defs) {
    const std::string s = cap(def.cap);
    if (s.size() >= 2 && s[0] == '\x1b') d.define(s, def.ch, def.scan);
  }
}

// Feeds what the terminal has sent to the decoder; the keys it completes go to out.
void read_terminal(Console& c, std::vector<KBDKEYINFO>& out) {
  UCHAR buf[256];
  const ssize_t n = ::read(c.in_fd, buf, sizeof buf);
  if (n == 0 || (n < 0 && errno != EAGAIN && errno != EINTR)) {
    hang_up(c);
    return;
  }
  if (n > 0) c.decoder.feed(buf, static_cast<std::size_t>(n), out);
}

// LinuxBackend::read_terminal_keys: the keyboard thread waits for the terminal
// itself, as a single-threaded terminal program does, so a typed key goes from
// the terminal to the port without waking another thread. A lone ESC is the Esc
// key once ESC_DELAY_MS pass with nothing after it; a look without waiting that
// finds one waits out that delay.
bool read_keys(Console& c, KeyRead how) {
  if (!c.open) return false;
  const bool wait = how == KeyRead::WAIT;
  if (how == KeyRead::LOOK) {
    // A poll made very often (an upload's Esc poll for each chunk) costs a
    // read of the coarse clock (a few nanoseconds, no system call) between two
    // looks at the terminal.
    struct timespec ts {};
    ::clock_gettime(CLOCK_MONOTONIC_COARSE, &ts);
    const long now = static_cast<long>(ts.tv_sec) * 1000 + ts.tv_nsec / 1000000;
    if (now < c.next_look.load(std::memory_order_relaxed)) return false;
    c.next_look.store(now + TERMINAL_LOOK_MS, std::memory_order_relaxed);
  }
  // A look without waiting never waits behind another thread's wait for a key.
  std::unique_lock<std::mutex> reading(c.key_mu, std::defer_lock);
  if (wait)
    reading.lock();
  else if (!reading.try_lock())
    return false;
  std::vector<KBDKEYINFO> keys;
  for (;;) {
    long timeout = wait ? -1 : 0;
    if (c.decoder.pending()) {
      // Bytes held back are decoded once the Esc delay has passed, also for a
      // look without waiting: an Esc typed during a transfer is seen at the look
      // that found it, not at the next one.
      const long now = now_ms();
      if (c.esc_since < 0) c.esc_since = now;
      timeout = std::max(0L, c.esc_since + ESC_DELAY_MS - now);
    }
    struct pollfd fds[3] = {{c.hung_up ? -1 : c.in_fd, POLLIN, 0},
                            {c.key_wake_fd, POLLIN, 0},
                            {self_wake_fd(), POLLIN, 0}};
    if (::poll(fds, 3, static_cast<int>(timeout)) < 0 && errno != EINTR) return false;
    if (fds[2].revents & POLLIN) return false;  // asked to stop
    const bool woken = (fds[1].revents & POLLIN) != 0;
    if (woken) {
      std::uint64_t v;
      (void)!::read(c.key_wake_fd, &v, sizeof v);
    }
    if (fds[0].revents & (POLLIN | POLLHUP | POLLERR)) read_terminal(c, keys);
    if (!c.decoder.pending()) {
      c.esc_since = -1;
    } else if (c.esc_since < 0) {
      c.esc_since = now_ms();
    } else if (now_ms() - c.esc_since >= ESC_DELAY_MS) {
      c.decoder.expire(keys);
      c.esc_since = -1;
    }
    if (!keys.empty()) {
      for (const auto& k : keys) linux_backend().keys.push(k, 0);
      return true;
    }
    // A key another thread pushed, or the console closing: the caller looks again.
    if (woken || !c.open) return woken;
    if (!wait && !c.decoder.pending()) return false;
  }
}

void wake_key_reader(Console& c) {
  if (c.key_wake_fd < 0) return;
  const std::uint64_t one = 1;
  (void)!::write(c.key_wake_fd, &one, sizeof one);
}

// LinuxBackend::key_wait_fds: what a wait for a key polls, for a thread that
// waits on the port as well. None while a key is half read (the decoder holds
// bytes back, a lone ESC inside its delay): that key is to be read at once.
bool key_wait_fds(Console& c, std::array<int, 2>& fds) {
  if (!c.open || c.hung_up || c.key_wake_fd < 0) return false;
  std::unique_lock<std::mutex> reading(c.key_mu, std::try_to_lock);
  if (!reading.owns_lock() || c.decoder.pending()) return false;
  fds = {c.in_fd, c.key_wake_fd};
  return true;
}

}  // namespace console_parts
