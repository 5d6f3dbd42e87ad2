/*
 * Makes FIFOs and frees readers blocked in opening them.
 */
#include "platform/testing/special_files.hpp"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

bool make_fifo(const std::string& path) {
  return ::mkfifo(path.c_str(), 0600) == 0;
}

bool release_fifo_reader(const std::string& path) {
  // Without a reader, O_NONBLOCK makes this fail with ENXIO.
  const int fd = ::open(path.c_str(), O_WRONLY | O_NONBLOCK | O_CLOEXEC);
  if (fd < 0) return false;
  ::close(fd);
  return true;
}
