/*
 * Keeps the process-wide backend pointer and each thread's last port failure, and supplies default
 * bodies that a Backend or Port inherits unless it overrides them.
 */
#include "platform/seam/backend.hpp"

#include <unistd.h>

#include <cerrno>
#include <ctime>

namespace {
Backend* installed = nullptr;
thread_local PortFailure last_failure;
}  // namespace

void note_port_failure(const PortFailure& note) {
  last_failure = note;
}

const PortFailure& last_port_failure() {
  return last_failure;
}

Backend* install_backend(Backend* b) {
  Backend* old = installed;
  installed = b;
  return old;
}

Backend* installed_backend() {
  return installed;
}

void Backend::print(bool err, const char* text, std::size_t n) {
  const int fd = err ? 2 : 1;
  while (n > 0) {
    const ssize_t w = ::write(fd, text, n);
    // A signal that interrupts the write before any byte went out is retried; another error, or a
    // count of 0, silently drops the rest of the text.
    if (w < 0 && errno == EINTR) continue;
    if (w <= 0) return;
    text += w;
    n -= static_cast<std::size_t>(w);
  }
}

long long Backend::local_time_ms() {
  timespec ts{};
  ::clock_gettime(CLOCK_REALTIME, &ts);
  tm local{};
  const time_t secs = ts.tv_sec;
  ::localtime_r(&secs, &local);
  // tm_gmtoff is in seconds east of UTC, so a zone one hour ahead adds 3600 before the scaling to
  // milliseconds.
  return (static_cast<long long>(ts.tv_sec) + local.tm_gmtoff) * 1000 + ts.tv_nsec / 1000000;
}

std::error_code Port::set_rs485(const Rs485Mode& /*mode*/) {
  PortFailure note;
  note.kind = PortFailureKind::OTHER;
  note.path = device_path();
  note.reason = "the port has no RS-485 mode (it is no serial device)";
  note_port_failure(note);
  return port_error(std::errc::not_supported);
}
