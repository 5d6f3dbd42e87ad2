#include "platform/linux/line_change_watch.hpp"

#include <poll.h>
#include <pthread.h>
#include <signal.h>
#include <sys/eventfd.h>
#include <sys/ioctl.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <cstdint>
#include <system_error>
#include <utility>

namespace {

// Sent to the watch's thread to cut the driver's wait short. Its default is to
// be ignored, so one that comes before the handler is in place does nothing.
constexpr int WAKE_SIGNAL = SIGURG;

void on_wake_signal(int) {}

void install_wake_handler() {
  static std::once_flag once;
  std::call_once(once, [] {
    struct sigaction sa {};
    sa.sa_handler = on_wake_signal;
    sigemptyset(&sa.sa_mask);
    sa.sa_flags = 0;  // no SA_RESTART: the driver's wait returns EINTR
    ::sigaction(WAKE_SIGNAL, &sa, nullptr);
  });
}

constexpr int INPUT_LINES = TIOCM_CTS | TIOCM_DSR | TIOCM_RNG | TIOCM_CD;

void raise_fd(int fd) {
  const std::uint64_t one = 1;
  (void)!::write(fd, &one, sizeof one);
}

}  // namespace

LineChangeWatch::LineChangeWatch(int fd)
    : LineChangeWatch([fd] { return ::ioctl(fd, TIOCMIWAIT, INPUT_LINES) == 0 ? 0 : errno; }) {}

LineChangeWatch::LineChangeWatch(WaitChange wait_change)
    : wait_change_(std::move(wait_change)), changed_fd_(::eventfd(0, EFD_CLOEXEC | EFD_NONBLOCK)) {
  if (changed_fd_ < 0) given_up_ = true;
}

LineChangeWatch::~LineChangeWatch() {
  {
    std::lock_guard<std::mutex> g(start_mu_);
    stop_ = true;
  }
  if (thread_.joinable()) {
    // The thread may be between two waits when a signal comes, and then enter
    // the next one: it is sent again until the thread has ended. A real wait
    // for a real thread, on the steady clock.
    while (!done_) {
      (void)::pthread_kill(thread_.native_handle(), WAKE_SIGNAL);
      std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
    thread_.join();
  }
  if (changed_fd_ >= 0) ::close(changed_fd_);
}

void LineChangeWatch::start() {
  std::lock_guard<std::mutex> g(start_mu_);
  if (thread_.joinable() || given_up_ || stop_) return;
  install_wake_handler();
  try {
    thread_ = std::thread([this] { run(); });
  } catch (const std::system_error&) {
    given_up_ = true;
  }
}

void LineChangeWatch::run() {
  // The thread that made this one may block the signal that wakes it.
  sigset_t wake;
  sigemptyset(&wake);
  sigaddset(&wake, WAKE_SIGNAL);
  (void)::pthread_sigmask(SIG_UNBLOCK, &wake, nullptr);
  raise_fd(changed_fd_);  // about to wait: the lines are read once more
  while (!stop_) {
    const int e = wait_change_();
    if (stop_) break;
    if (e == 0) {
      raise_fd(changed_fd_);
    } else if (e != EINTR) {
      // EINVAL or ENOTTY: the driver cannot tell changes; EIO: hung up.
      given_up_ = true;
      raise_fd(changed_fd_);
      break;
    }
  }
  done_ = true;
}

std::error_code LineChangeWatch::wait(Millis timeout, std::span<const int> stop_fds) {
  start();
  const std::error_code refused = std::make_error_code(std::errc::not_supported);
  if (given_up_) return refused;
  constexpr std::size_t STOPS_MAX = 4;
  pollfd fds[1 + STOPS_MAX] = {{changed_fd_, POLLIN, 0}};
  const std::size_t stops = std::min(stop_fds.size(), STOPS_MAX);
  for (std::size_t i = 0; i < stops; ++i) fds[1 + i] = {stop_fds[i], POLLIN, 0};
  const int ready =
      ::poll(fds, static_cast<nfds_t>(1 + stops), static_cast<int>(limit_ms(timeout)));
  if (ready <= 0 || fds[0].revents == 0) return std::make_error_code(std::errc::timed_out);
  std::uint64_t n;
  (void)!::read(changed_fd_, &n, sizeof n);
  return given_up_ ? refused : std::error_code{};
}
