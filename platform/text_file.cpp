#include "platform/text_file.hpp"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <array>
#include <cerrno>
#include <mutex>
#include <vector>

namespace {

struct OpenFile {
  int fd = -1;
  bool text = false;
  bool cr_pending = false;  // the last raw byte was a CR whose follower is not yet read
  bool ended = false;       // a Ctrl-Z was met
};

constexpr int MAX_FILES = 16;
std::array<OpenFile, MAX_FILES> files;
std::mutex files_mu;

OpenFile* find(int h) {
  if (h < 0 || h >= MAX_FILES || files[static_cast<std::size_t>(h)].fd < 0) return nullptr;
  return &files[static_cast<std::size_t>(h)];
}

ssize_t raw_read(int fd, unsigned char* buf, std::size_t n) {
  for (;;) {
    const ssize_t r = ::read(fd, buf, n);
    if (r >= 0 || errno != EINTR) return r;
  }
}

// Only a regular file is read: opening a FIFO would wait for a writer, and a
// device or a FIFO could block every read. The open does not wait (O_NONBLOCK);
// the file is made blocking again once it is known to be regular.
int open_regular_file(const char* name) {
  const int fd = ::open(name, O_RDONLY | O_CLOEXEC | O_NOCTTY | O_NONBLOCK);
  if (fd < 0) return -1;
  struct stat st {};
  const int flags = ::fcntl(fd, F_GETFL);
  if (::fstat(fd, &st) != 0 || !S_ISREG(st.st_mode) || flags < 0 ||
      ::fcntl(fd, F_SETFL, flags & ~O_NONBLOCK) != 0) {
    ::close(fd);
    return -1;
  }
  return fd;
}

}  // namespace

int file_open_read(const char* name, bool text_mode) {
  const int fd = open_regular_file(name);
  if (fd < 0) return -1;
  std::lock_guard<std::mutex> g(files_mu);
  for (int i = 0; i < MAX_FILES; ++i) {
    if (files[static_cast<std::size_t>(i)].fd < 0) {
      files[static_cast<std::size_t>(i)] = OpenFile{fd, text_mode, false, false};
      return i;
    }
  }
  ::close(fd);
  return -1;
}

int file_read(int handle, void* buffer, unsigned count) {
  OpenFile* f;
  {
    std::lock_guard<std::mutex> g(files_mu);
    f = find(handle);
  }
  if (!f || count == 0) return -1;
  auto* out = static_cast<unsigned char*>(buffer);
  if (!f->text) {
    const ssize_t r = raw_read(f->fd, out, count);
    return r < 0 ? -1 : static_cast<int>(r);
  }
  if (f->ended) return 0;
  std::vector<unsigned char> raw(count);
  unsigned produced = 0;
  while (produced == 0) {
    // A CR carried from the last read may come out as two bytes (CR and the next
    // one), so leave room for it.
    const std::size_t want = f->cr_pending ? count - 1 : count;
    if (want == 0) {
      // count is 1 and a CR waits: look at one byte to decide.
      unsigned char b;
      const ssize_t r = raw_read(f->fd, &b, 1);
      if (r < 0) return -1;
      f->cr_pending = false;
      if (r == 1 && b == '\n') {
        out[0] = '\n';
      } else {
        out[0] = '\r';
        if (r == 1) {
          if (b == 0x1A)
            f->ended = true;
          else if (b == '\r')
            f->cr_pending = true;
          else if (::lseek(f->fd, -1, SEEK_CUR) < 0)
            return -1;  // unread b
        }
      }
      return 1;
    }
    const ssize_t r = raw_read(f->fd, raw.data(), want);
    if (r < 0) return -1;
    if (r == 0) {
      if (f->cr_pending) {
        f->cr_pending = false;
        out[produced++] = '\r';
      }
      break;
    }
    for (ssize_t i = 0; i < r; ++i) {
      const unsigned char b = raw[static_cast<std::size_t>(i)];
      if (f->cr_pending) {
        f->cr_pending = false;
        if (b == '\n') {
          out[produced++] = '\n';
          continue;
        }
        out[produced++] = '\r';
      }
      if (b == 0x1A) {
        f->ended = true;
        break;
      }
      if (b == '\r')
        f->cr_pending = true;
      else
        out[produced++] = b;
    }
    if (f->ended) break;
  }
  return static_cast<int>(produced);
}

int file_close(int handle) {
  std::lock_guard<std::mutex> g(files_mu);
  OpenFile* f = find(handle);
  if (!f) return -1;
  ::close(f->fd);
  *f = OpenFile{};
  return 0;
}

int file_seek(int handle, unsigned long long pos) {
  std::lock_guard<std::mutex> g(files_mu);
  OpenFile* f = find(handle);
  if (!f || f->text) return -1;
  return ::lseek(f->fd, static_cast<off_t>(pos), SEEK_SET) == static_cast<off_t>(pos) ? 0 : -1;
}
