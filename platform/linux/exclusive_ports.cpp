#include "platform/linux/exclusive_ports.hpp"

#include <sys/ioctl.h>
#include <termios.h>

#include <array>
#include <atomic>

#include "platform/seam/thread_state.hpp"

namespace {

// Ports this process holds in exclusive mode. TIOCEXCL outlives the descriptor
// on a pseudo-terminal whose other end stays open, so every way out gives it
// back: the close, the process end and a fatal signal (from its handler, hence
// plain atomics and nothing but ioctl). Each slot holds a descriptor plus one,
// so 0 is a free slot.
std::array<std::atomic<int>, 8> exclusive_fds{};

void release_exclusive_ports() {
  for (auto& slot : exclusive_fds) {
    const int fd = slot.load() - 1;
    if (fd >= 0) (void)::ioctl(fd, TIOCNXCL);
  }
}

}  // namespace

void hold_exclusive(int fd) {
  static std::atomic<bool> hooked{false};
  if (!hooked.exchange(true)) {
    on_fatal_signal(release_exclusive_ports);
    on_process_exit(release_exclusive_ports);
  }
  (void)::ioctl(fd, TIOCEXCL);
  for (auto& slot : exclusive_fds) {
    int empty = 0;
    if (slot.compare_exchange_strong(empty, fd + 1)) return;
  }
}

void give_back_exclusive(int fd) {
  (void)::ioctl(fd, TIOCNXCL);
  for (auto& slot : exclusive_fds) {
    int held = fd + 1;
    if (slot.compare_exchange_strong(held, 0)) return;
  }
}
