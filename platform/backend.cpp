/*
 * Selects the backend that serves platform calls, Linux when none is installed, and prints text by
 * unbuffered writes.
 */
#include "platform/backend.hpp"

#include <unistd.h>

#include <cerrno>

#include "platform/linux_backend.hpp"

namespace {
Backend* installed = nullptr;
}

Backend* install_backend(Backend* b) {
  Backend* old = installed;
  installed = b;
  return old;
}

Backend& backend() {
  return installed ? *installed : linux_backend();
}

void Backend::print(bool err, const char* text, std::size_t n) {
  const int fd = err ? 2 : 1;
  while (n > 0) {
    const ssize_t w = ::write(fd, text, n);
    if (w < 0 && errno == EINTR) continue;
    // Other errors drop the remaining text; retrying a zero result could loop forever.
    if (w <= 0) return;
    text += w;
    n -= static_cast<std::size_t>(w);
  }
}
