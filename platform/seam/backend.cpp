#include "platform/seam/backend.hpp"

#include <unistd.h>

#include <cerrno>

namespace {
Backend* installed = nullptr;
thread_local PortFailureNote port_failure;
}  // namespace

void note_port_failure(const PortFailureNote& note) {
  port_failure = note;
}

const PortFailureNote& last_port_failure() {
  return port_failure;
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
    if (w < 0 && errno == EINTR) continue;
    if (w <= 0) return;
    text += w;
    n -= static_cast<std::size_t>(w);
  }
}
