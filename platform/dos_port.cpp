#include "platform/dos_port.hpp"

#include <fcntl.h>
#include <linux/falloc.h>
#include <sys/file.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <array>
#include <cerrno>
#include <condition_variable>
#include <cstdio>
#include <cstring>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "platform/dos_kernel.hpp"
#include "platform/file_errors.hpp"
#include "platform/seam/backend.hpp"
#include "platform/seam/thread_state.hpp"

namespace {

struct Handle {
  int fd = -1;

  ~Handle() {
    if (fd >= 0) ::close(fd);
  }
};

constexpr std::size_t MAX_HANDLES = 64;
std::mutex table_mu;
std::array<std::shared_ptr<Handle>, MAX_HANDLES> table;

std::shared_ptr<Handle> lookup(HFILE h) {
  if (h == 0 || h > MAX_HANDLES) return nullptr;
  std::lock_guard<std::mutex> g(table_mu);
  return table[h - 1];
}

USHORT store(std::shared_ptr<Handle> handle, HFILE* out) {
  std::lock_guard<std::mutex> g(table_mu);
  for (std::size_t i = 0; i < MAX_HANDLES; ++i) {
    if (!table[i]) {
      table[i] = std::move(handle);
      *out = static_cast<HFILE>(i + 1);
      return NO_ERROR;
    }
  }
  return ERROR_TOO_MANY_OPEN_FILES;
}

}  // namespace

USHORT error_from_errno(int e) {
  switch (e) {
    case ENOENT:
      return ERROR_FILE_NOT_FOUND;
    case ENOTDIR:
      return ERROR_PATH_NOT_FOUND;
    case EACCES:
    case EPERM:
    case EISDIR:
    case ETXTBSY:
      return ERROR_ACCESS_DENIED;
    case EROFS:
      return ERROR_WRITE_PROTECT;
    case EMFILE:
    case ENFILE:
      return ERROR_TOO_MANY_OPEN_FILES;
    case ENOSPC:
    case EDQUOT:
      return ERROR_DISK_FULL;
    case EFBIG:
      return ERROR_HANDLE_DISK_FULL;
    case EAGAIN:
      return ERROR_SHARING_VIOLATION;
    default:
      return ERROR_GEN_FAILURE;
  }
}

namespace {

USHORT file_write(int fd, const UCHAR* buf, USHORT count, USHORT* put_out) {
  std::size_t total = 0;
  while (total < count) {
    const ssize_t n = ::write(fd, buf + total, count - total);
    if (n < 0) {
      if (errno == EINTR) continue;
      *put_out = static_cast<USHORT>(total);
      if (errno == EAGAIN) return ERROR_NOT_READY;  // a device that takes nothing now
      const USHORT e = error_from_errno(errno);
      const bool no_room = e == ERROR_DISK_FULL || e == ERROR_HANDLE_DISK_FULL;
      return no_room || e == ERROR_WRITE_PROTECT ? e : ERROR_WRITE_FAULT;
    }
    if (n == 0) break;
    total += static_cast<std::size_t>(n);
  }
  *put_out = static_cast<USHORT>(total);
  return total == count ? NO_ERROR : ERROR_WRITE_FAULT;
}

// A FIFO or a socket would block a reader or a writer for ever, and a terminal
// is a port; only regular files are taken, and with allow_device a character
// device that is not a terminal (/dev/null), which stays non-blocking so that a
// write it cannot take at once fails rather than stalls. Closes fd and returns
// false for anything else.
bool keep_if_file(int fd, bool allow_device, bool* device) {
  struct stat st {};
  *device = false;
  if (::fstat(fd, &st) != 0) {
    ::close(fd);
    return false;
  }
  if (!S_ISREG(st.st_mode)) {
    *device = allow_device && S_ISCHR(st.st_mode) && !::isatty(fd);
    if (!*device) ::close(fd);
    return *device;
  }
  const int flags = ::fcntl(fd, F_GETFL);
  if (flags < 0 || ::fcntl(fd, F_SETFL, flags & ~O_NONBLOCK) != 0) {
    ::close(fd);
    return false;
  }
  return true;
}

// A file just created, made blocking, locked as mode asks and stored as a handle.
USHORT keep_new_file(int fd, USHORT mode, HFILE* out, USHORT* action) {
  bool device = false;
  if (!keep_if_file(fd, false, &device)) return ERROR_ACCESS_DENIED;
  const USHORT share = mode & 0x70;
  if ((share == OPEN_SHARE_DENYWRITE || share == OPEN_SHARE_DENYREADWRITE) &&
      ::flock(fd, LOCK_EX | LOCK_NB) != 0 && errno == EWOULDBLOCK) {
    ::close(fd);
    return ERROR_SHARING_VIOLATION;
  }
  auto h = std::make_shared<Handle>();
  h->fd = fd;
  const USHORT rc = store(std::move(h), out);
  if (rc == NO_ERROR) *action = FILE_CREATED;
  return rc;
}

// Opens name relative to the directory dir (AT_FDCWD: the current one); with
// no_follow a final component that is a symbolic link is refused.
USHORT open_file(int dir, const char* name, bool no_follow, HFILE* out, USHORT* action,
                 USHORT flags, USHORT mode) {
  const USHORT if_exists = flags & 0x0F;
  const USHORT if_new = flags & 0xF0;
  int access = O_RDONLY;
  if ((mode & 7) == OPEN_ACCESS_WRITEONLY) access = O_WRONLY;
  if ((mode & 7) == OPEN_ACCESS_READWRITE) access = O_RDWR;
  // Non-blocking, so that naming a FIFO cannot hang the open; only regular files
  // are kept, and they are switched back to blocking below.
  const int base = access | O_CLOEXEC | O_NOCTTY | O_NONBLOCK | (no_follow ? O_NOFOLLOW : 0);
  if (if_exists == OPEN_ACTION_FAIL_IF_EXISTS && if_new == OPEN_ACTION_CREATE_IF_NEW) {
    // Only a new file will do: whatever stands under the name (a file, a link, a
    // device) is never opened, not even to be refused.
    const int fd = ::openat(dir, name, base | O_CREAT | O_EXCL, 0666);
    if (fd < 0) return errno == EEXIST ? ERROR_OPEN_FAILED : error_from_errno(errno);
    return keep_new_file(fd, mode, out, action);
  }
  int fd = ::openat(dir, name, base);
  USHORT done = FILE_EXISTED;
  if (fd >= 0) {
    if (if_exists == OPEN_ACTION_FAIL_IF_EXISTS) {
      ::close(fd);
      return ERROR_OPEN_FAILED;
    }
  } else {
    if (no_follow && errno == ELOOP) return ERROR_ACCESS_DENIED;
    if (errno != ENOENT) return error_from_errno(errno);
    if (if_new != OPEN_ACTION_CREATE_IF_NEW) return ERROR_OPEN_FAILED;
    // O_EXCL never follows a link, so a dangling one is refused here too.
    fd = ::openat(dir, name, base | O_CREAT | O_EXCL, 0666);
    if (fd < 0) return no_follow && errno == EEXIST ? ERROR_ACCESS_DENIED : error_from_errno(errno);
    done = FILE_CREATED;
  }
  bool device = false;
  if (!keep_if_file(fd, !no_follow && access != O_RDONLY, &device)) return ERROR_ACCESS_DENIED;
  const USHORT share = mode & 0x70;
  // A device is shared by every program (all of them write to /dev/null): no lock.
  if (!device && (share == OPEN_SHARE_DENYWRITE || share == OPEN_SHARE_DENYREADWRITE)) {
    // Linux has no sharing modes; an exclusive advisory lock keeps out every other
    // opener that asks for the same, ours and other programs'. Files that cannot be
    // locked (some devices, some network file systems) open unlocked.
    if (::flock(fd, LOCK_EX | LOCK_NB) != 0 && errno == EWOULDBLOCK) {
      ::close(fd);
      return ERROR_SHARING_VIOLATION;
    }
  }
  // Truncate only once the lock is ours, never a file that another holder is using.
  if (done == FILE_EXISTED && if_exists == OPEN_ACTION_REPLACE_IF_EXISTS) {
    struct stat st {};
    if (::fstat(fd, &st) == 0 && S_ISREG(st.st_mode)) (void)::ftruncate(fd, 0);
    done = FILE_TRUNCATED;
  }
  auto h = std::make_shared<Handle>();
  h->fd = fd;
  const USHORT rc = store(std::move(h), out);
  if (rc == NO_ERROR) *action = done;
  return rc;
}

// A descriptor that closes itself.
struct DirFd {
  int fd = -1;
  ~DirFd() {
    if (fd >= 0) ::close(fd);
  }
};

bool is_dot_or_dot_dot(const std::string& component) {
  return component == "." || component == "..";
}

}  // namespace

USHORT DosOpen(const char* name, HFILE* handle, USHORT* action, ULONG /*size*/,
               USHORT /*attribute*/, USHORT flags, USHORT mode, ULONG /*reserved*/) {
  return open_file(AT_FDCWD, name, false, handle, action, flags, mode);
}

USHORT DosRead(HFILE handle, void* buffer, USHORT count, USHORT* bytes_read) {
  ParkOnExit park;
  *bytes_read = 0;
  std::shared_ptr<Handle> h = lookup(handle);
  if (!h) return ERROR_INVALID_HANDLE;
  auto* buf = static_cast<UCHAR*>(buffer);
  for (;;) {
    const ssize_t n = ::read(h->fd, buf, count);
    if (n >= 0) {
      *bytes_read = static_cast<USHORT>(n);
      return NO_ERROR;
    }
    if (errno != EINTR) return ERROR_READ_FAULT;
  }
}

USHORT DosWrite(HFILE handle, const void* buffer, USHORT count, USHORT* bytes_written) {
  ParkOnExit park;
  *bytes_written = 0;
  std::shared_ptr<Handle> h = lookup(handle);
  if (!h) return ERROR_INVALID_HANDLE;
  const auto* buf = static_cast<const UCHAR*>(buffer);
  return file_write(h->fd, buf, count, bytes_written);
}

USHORT DosClose(HFILE handle) {
  std::shared_ptr<Handle> h;
  {
    std::lock_guard<std::mutex> g(table_mu);
    if (handle == 0 || handle > MAX_HANDLES || !table[handle - 1]) return ERROR_INVALID_HANDLE;
    h = std::move(table[handle - 1]);
  }
  return NO_ERROR;
}

USHORT DosQHandType(HFILE handle, USHORT* type, USHORT* device_attr) {
  std::shared_ptr<Handle> h = lookup(handle);
  if (!h) return ERROR_INVALID_HANDLE;
  *device_attr = 0;
  struct stat st {};
  if (::fstat(h->fd, &st) != 0) return ERROR_INVALID_HANDLE;
  if (S_ISREG(st.st_mode))
    *type = HANDTYPE_FILE;
  else if (S_ISFIFO(st.st_mode) || S_ISSOCK(st.st_mode))
    *type = HANDTYPE_PIPE;
  else
    *type = HANDTYPE_DEVICE;
  return NO_ERROR;
}

USHORT DosChgFilePtr(HFILE handle, LONG distance, USHORT method, ULONG* new_position) {
  unsigned long long pos = 0;
  const USHORT rc = DosChgFilePtrL(handle, distance, method, &pos);
  if (rc == NO_ERROR && new_position) *new_position = static_cast<ULONG>(pos);
  return rc;
}

USHORT DosChgFilePtrL(HFILE handle, long long distance, USHORT method,
                      unsigned long long* new_position) {
  std::shared_ptr<Handle> h = lookup(handle);
  if (!h) return ERROR_INVALID_HANDLE;
  const int whence = method == FILE_BEGIN ? SEEK_SET : method == FILE_CURRENT ? SEEK_CUR : SEEK_END;
  if (method > FILE_END) return ERROR_INVALID_PARAMETER;
  const off_t pos = ::lseek(h->fd, static_cast<off_t>(distance), whence);
  if (pos < 0) return ERROR_INVALID_PARAMETER;
  if (new_position) *new_position = static_cast<unsigned long long>(pos);
  return NO_ERROR;
}

USHORT DosNewSize(HFILE handle, ULONG size) {
  return DosSetFileSizeL(handle, size);
}

USHORT file_append(HFILE handle) {
  std::shared_ptr<Handle> h = lookup(handle);
  if (!h) return ERROR_INVALID_HANDLE;
  const int flags = ::fcntl(h->fd, F_GETFL);
  if (flags < 0 || ::fcntl(h->fd, F_SETFL, flags | O_APPEND) != 0) return ERROR_GEN_FAILURE;
  return NO_ERROR;
}

USHORT DosSetFileSizeL(HFILE handle, unsigned long long size) {
  std::shared_ptr<Handle> h = lookup(handle);
  if (!h) return ERROR_INVALID_HANDLE;
  if (size > static_cast<unsigned long long>(INT64_MAX)) return ERROR_INVALID_PARAMETER;
  if (::ftruncate(h->fd, static_cast<off_t>(size)) != 0) return error_from_errno(errno);
  return NO_ERROR;
}

const char* error_text(USHORT error) {
  int e = EIO;
  switch (error) {
    case ERROR_FILE_NOT_FOUND:
      e = ENOENT;
      break;
    case ERROR_PATH_NOT_FOUND:
      e = ENOTDIR;
      break;
    case ERROR_TOO_MANY_OPEN_FILES:
      e = EMFILE;
      break;
    case ERROR_ACCESS_DENIED:
      e = EACCES;
      break;
    case ERROR_INVALID_HANDLE:
      e = EBADF;
      break;
    case ERROR_NOT_ENOUGH_MEMORY:
      e = ENOMEM;
      break;
    case ERROR_WRITE_PROTECT:
      e = EROFS;
      break;
    case ERROR_SHARING_VIOLATION:
      e = EBUSY;
      break;
    case ERROR_HANDLE_DISK_FULL:
      e = EFBIG;
      break;
    case ERROR_DISK_FULL:
      e = ENOSPC;
      break;
    case ERROR_INVALID_PARAMETER:
      e = EINVAL;
      break;
    case ERROR_OPEN_FAILED:
      e = EEXIST;
      break;
    case ERROR_SEM_TIMEOUT:
      e = ETIMEDOUT;
      break;
    case ERROR_NOT_READY:
      e = EAGAIN;
      break;
    case ERROR_FILENAME_EXCED_RANGE:
      e = ENAMETOOLONG;
      break;
    default:
      break;
  }
  // strerror's texts for these fixed numbers are never rewritten.
  return std::strerror(e);
}

int open_parent_beneath(const char* directory, const char* name, std::string* last, USHORT* error) {
  DirFd dir;
  dir.fd = ::open(directory, O_PATH | O_DIRECTORY | O_CLOEXEC);
  if (dir.fd < 0) {
    *error = error_from_errno(errno);
    return -1;
  }
  // One component at a time, each directory opened without following a link: a
  // link anywhere below the directory ends the walk (O_DIRECTORY refuses the link
  // itself, which O_PATH with O_NOFOLLOW would otherwise open).
  std::string path = name;
  std::size_t start = 0;
  for (std::size_t slash; (slash = path.find('/', start)) != std::string::npos; start = slash + 1) {
    const std::string component = path.substr(start, slash - start);
    if (component.empty() || component == ".") continue;
    if (component == "..") {
      *error = ERROR_ACCESS_DENIED;
      return -1;
    }
    const int next =
        ::openat(dir.fd, component.c_str(), O_PATH | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
    if (next < 0) {
      *error = errno == ENOTDIR || errno == ELOOP ? ERROR_ACCESS_DENIED : error_from_errno(errno);
      return -1;
    }
    ::close(dir.fd);
    dir.fd = next;
  }
  *last = path.substr(start);
  if (last->empty() || is_dot_or_dot_dot(*last)) {
    *error = ERROR_ACCESS_DENIED;
    return -1;
  }
  const int fd = dir.fd;
  dir.fd = -1;
  return fd;
}

USHORT open_file_beneath(const char* directory, const char* name, HFILE* handle, USHORT* action,
                         USHORT flags, USHORT mode) {
  std::string last;
  USHORT error = NO_ERROR;
  DirFd dir;
  dir.fd = open_parent_beneath(directory, name, &last, &error);
  if (dir.fd < 0) return error;
  return open_file(dir.fd, last.c_str(), true, handle, action, flags, mode);
}

USHORT reserve_file_space(HFILE handle, unsigned long long offset, unsigned long long length) {
  std::shared_ptr<Handle> h = lookup(handle);
  if (!h) return ERROR_INVALID_HANDLE;
  // The reservation is not held against the file-size limit, the write would be.
  rlimit limit{};
  if (::getrlimit(RLIMIT_FSIZE, &limit) == 0 && limit.rlim_cur != RLIM_INFINITY &&
      offset + length > limit.rlim_cur)
    return ERROR_DISK_FULL;
  if (::fallocate(h->fd, FALLOC_FL_KEEP_SIZE, static_cast<off_t>(offset),
                  static_cast<off_t>(length)) == 0)
    return NO_ERROR;
  if (errno == EOPNOTSUPP || errno == ENOSYS || errno == ENODEV || errno == ESPIPE)
    return ERROR_INVALID_FUNCTION;
  return errno == ENOSPC || errno == EDQUOT || errno == EFBIG ? ERROR_DISK_FULL
                                                              : error_from_errno(errno);
}

USHORT release_file_space(HFILE handle, unsigned long long offset, unsigned long long length) {
  std::shared_ptr<Handle> h = lookup(handle);
  if (!h) return ERROR_INVALID_HANDLE;
  if (length == 0) return NO_ERROR;
  if (::fallocate(h->fd, FALLOC_FL_PUNCH_HOLE | FALLOC_FL_KEEP_SIZE, static_cast<off_t>(offset),
                  static_cast<off_t>(length)) == 0)
    return NO_ERROR;
  // Where holes cannot be punched, cutting to the size itself gives back the
  // blocks past the end on most file systems.
  struct stat st {};
  if (::fstat(h->fd, &st) == 0 && ::ftruncate(h->fd, st.st_size) == 0) return NO_ERROR;
  return error_from_errno(errno);
}

USHORT set_file_mtime(HFILE handle, long long mtime) {
  std::shared_ptr<Handle> h = lookup(handle);
  if (!h) return ERROR_INVALID_HANDLE;
  struct timespec times[2] = {{0, UTIME_NOW}, {static_cast<time_t>(mtime), 0}};
  if (::futimens(h->fd, times) != 0) return error_from_errno(errno);
  return NO_ERROR;
}
