#include "platform/text_file.hpp"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <array>
#include <atomic>
#include <cerrno>
#include <cstring>
#include <mutex>
#include <vector>

namespace {

// Files are read ahead in blocks of this size: an upload or a send asks for 64
// bytes or 1 KiB at a time, and one system call each would cost more than the
// rest of their work.
constexpr std::size_t READ_AHEAD = 65536;

struct OpenFile {
  int fd = -1;
  bool text = false;
  bool cr_pending = false;           // the last raw byte was a CR whose follower is not yet read
  bool ended = false;                // a Ctrl-Z was met
  std::vector<unsigned char> ahead;  // bytes read from the file and not yet delivered
  std::size_t ahead_pos = 0, ahead_len = 0;
};

constexpr int MAX_FILES = 16;
std::array<OpenFile, MAX_FILES> files;
std::mutex files_mu;  // guards the opening and closing of the slots
// A slot's file is open: set once it is ready, cleared before it is taken apart,
// so a read (an upload reads 64 bytes at a time) finds its file without the lock.
std::array<std::atomic<bool>, MAX_FILES> opened;

OpenFile* find(int h) {
  if (h < 0 || h >= MAX_FILES || files[static_cast<std::size_t>(h)].fd < 0) return nullptr;
  return &files[static_cast<std::size_t>(h)];
}

ssize_t system_read(int fd, unsigned char* buf, std::size_t n) {
  for (;;) {
    const ssize_t r = ::read(fd, buf, n);
    if (r >= 0 || errno != EINTR) return r;
  }
}

// Up to n of the file's next bytes, from the block read ahead; a new block is
// read when it is used up. Returns the count, 0 at the end, -1 on an error.
// Up to n of the file's next bytes, left where they are in the block: *at points
// to them. Returns the count, 0 at the end, -1 on an error.
ssize_t take_ahead(OpenFile* f, std::size_t n, const unsigned char** at) {
  if (f->ahead_pos == f->ahead_len) {
    if (f->ahead.empty()) f->ahead.resize(READ_AHEAD);
    const ssize_t r = system_read(f->fd, f->ahead.data(), f->ahead.size());
    if (r <= 0) return r;
    f->ahead_pos = 0;
    f->ahead_len = static_cast<std::size_t>(r);
  }
  const std::size_t k = std::min(n, f->ahead_len - f->ahead_pos);
  *at = f->ahead.data() + f->ahead_pos;
  f->ahead_pos += k;
  return static_cast<ssize_t>(k);
}

ssize_t raw_read(OpenFile* f, unsigned char* buf, std::size_t n) {
  const unsigned char* at = nullptr;
  const ssize_t r = take_ahead(f, n, &at);
  if (r > 0) std::memcpy(buf, at, static_cast<std::size_t>(r));
  return r;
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
      OpenFile& f = files[static_cast<std::size_t>(i)];
      f = OpenFile{};
      f.fd = fd;
      f.text = text_mode;
      opened[static_cast<std::size_t>(i)].store(true, std::memory_order_release);
      return i;
    }
  }
  ::close(fd);
  return -1;
}

int file_read(int handle, void* buffer, unsigned count) {
  const bool open = handle >= 0 && handle < MAX_FILES &&
                    opened[static_cast<std::size_t>(handle)].load(std::memory_order_acquire);
  OpenFile* f = open ? find(handle) : nullptr;
  if (!f || count == 0) return -1;
  auto* out = static_cast<unsigned char*>(buffer);
  if (!f->text) {
    const ssize_t r = raw_read(f, out, count);
    return r < 0 ? -1 : static_cast<int>(r);
  }
  if (f->ended) return 0;
  unsigned produced = 0;
  while (produced == 0) {
    // A CR carried from the last read may come out as two bytes (CR and the next
    // one), so leave room for it.
    const std::size_t want = f->cr_pending ? count - 1 : count;
    if (want == 0) {
      // count is 1 and a CR waits: look at one byte to decide.
      unsigned char b;
      const ssize_t r = raw_read(f, &b, 1);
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
          else
            --f->ahead_pos;  // b is read again next time: it came from the block
        }
      }
      return 1;
    }
    const unsigned char* raw = nullptr;
    const ssize_t r = take_ahead(f, want, &raw);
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
  opened[static_cast<std::size_t>(handle)].store(false, std::memory_order_release);
  ::close(f->fd);
  *f = OpenFile{};
  return 0;
}

int file_seek(int handle, unsigned long long pos) {
  std::lock_guard<std::mutex> g(files_mu);
  OpenFile* f = find(handle);
  if (!f || f->text) return -1;
  // What was read ahead belongs to the old position.
  f->ahead_pos = f->ahead_len = 0;
  return ::lseek(f->fd, static_cast<off_t>(pos), SEEK_SET) == static_cast<off_t>(pos) ? 0 : -1;
}
