/*
 * Carries raw bytes over descriptors 0 and 1 and moves the handling of SIGINT and SIGTERM out of
 * the signal handler. The handler writes the signal number as one byte into a pipe; signal_loop
 * reads it on its own thread and calls stop_handler. Both polling loops also watch self_wake_fd(),
 * so a stop request reaches a wait that has no time limit.
 */
#include "platform/standard_streams.hpp"

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>

#include "platform/linux/fatal_signals.hpp"
#include "platform/seam/thread_state.hpp"
#include "platform/thread.hpp"

namespace {

int signal_pipe[2] = {-1, -1};
std::atomic<void (*)(int)> stop_handler{nullptr};
Thread signal_thread;

// Only write: the rest happens on the watching thread.
void on_signal(int signo) {
  // The interrupted code may be about to read errno, which write can change.
  const int saved = errno;
  const unsigned char b = static_cast<unsigned char>(signo);
  (void)!::write(signal_pipe[1], &b, 1);
  errno = saved;
}

void signal_loop() {
  for (;;) {
    pollfd fds[2] = {{signal_pipe[0], POLLIN, 0}, {self_wake_fd(), POLLIN, 0}};
    // Without a wake descriptor only the first entry is polled.
    const int nfds = fds[1].fd >= 0 ? 2 : 1;
    if (::poll(fds, nfds, -1) < 0 && errno != EINTR) return;
    stop_point();
    unsigned char b = 0;
    if ((fds[0].revents & POLLIN) != 0 && ::read(signal_pipe[0], &b, 1) == 1) {
      if (auto f = stop_handler.load()) f(b);
    }
  }
}

}  // namespace

bool standard_input_is_terminal() {
  return ::isatty(0) == 1;
}

bool standard_output_is_terminal() {
  return ::isatty(1) == 1;
}

std::error_code standard_input_read(UCHAR* buf, std::size_t n, std::size_t* got) {
  *got = 0;
  for (;;) {
    pollfd fds[2] = {{0, POLLIN, 0}, {self_wake_fd(), POLLIN, 0}};
    const int nfds = fds[1].fd >= 0 ? 2 : 1;
    const int r = ::poll(fds, nfds, -1);
    if (r < 0 && errno == EINTR) continue;
    if (r < 0) return {errno, std::generic_category()};
    // Looked at before the input, so a stop request wins even when bytes are ready; those stay
    // unread.
    if (nfds == 2 && (fds[1].revents & POLLIN) != 0) {
      stop_point();  // ends the thread there
      return std::make_error_code(std::errc::operation_canceled);
    }
    const ssize_t k = ::read(0, buf, n);
    if (k < 0 && (errno == EINTR || errno == EAGAIN)) continue;
    if (k < 0) return {errno, std::generic_category()};
    *got = static_cast<std::size_t>(k);
    return {};
  }
}

std::error_code standard_output_write(const UCHAR* bytes, std::size_t n) {
  while (n > 0) {
    const ssize_t k = ::write(1, bytes, n);
    if (k < 0 && errno == EINTR) continue;
    if (k < 0) return {errno, std::generic_category()};
    if (k == 0) return std::make_error_code(std::errc::io_error);
    // A write may take only part: with n 10 and k 4, the next one starts 4 bytes on with n 6.
    bytes += k;
    n -= static_cast<std::size_t>(k);
  }
  return {};
}

std::error_code watch_stop_signals(void (*on_stop)(int signo)) {
  // The other fatal signals keep their handler; this one is installed first so
  // that the port's open, which installs it too, leaves these two alone.
  install_fatal_signal_handlers();
  // Callback, pipe and thread are in place before sigaction, so on_signal finds an open pipe.
  stop_handler = on_stop;
  // Non-blocking, so a full pipe cannot hang the signal handler.
  if (signal_pipe[0] < 0 && ::pipe2(signal_pipe, O_CLOEXEC | O_NONBLOCK) != 0)
    return {errno, std::generic_category()};
  if (const std::error_code rc = signal_thread.start(signal_loop)) return rc;
  struct sigaction sa {};
  sa.sa_handler = on_signal;
  sigemptyset(&sa.sa_mask);
  sa.sa_flags = SA_RESTART;
  ::sigaction(SIGINT, &sa, nullptr);
  ::sigaction(SIGTERM, &sa, nullptr);
  return {};
}
