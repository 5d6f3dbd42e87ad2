#include "platform/file_target.hpp"

#include <fcntl.h>
#include <limits.h>
#include <stdio.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <string>

#include "platform/file_errors.hpp"
#include "platform/linux/tty_device.hpp"

namespace {

// A descriptor that closes itself (AT_FDCWD is left alone).
struct Dir {
  int fd = AT_FDCWD;
  ~Dir() {
    if (fd >= 0) ::close(fd);
  }
};

// The directory that name lies in and its final component, as file_target takes
// them.
USHORT locate(const char* directory, const char* name, Dir* dir, std::string* last) {
  if (directory == nullptr) {
    *last = name;
    return NO_ERROR;
  }
  USHORT error = NO_ERROR;
  dir->fd = open_parent_beneath(directory, name, last, &error);
  if (dir->fd < 0) {
    dir->fd = AT_FDCWD;
    return error;
  }
  return NO_ERROR;
}

// The write permission the file itself gives: root may write any file, but a
// file whose owner took every write bit away is one the user meant to keep.
bool may_write(int dir, const char* name, const struct stat& st, bool follow) {
  if ((st.st_mode & 0222) == 0) return false;
  return ::faccessat(dir, name, W_OK, AT_EACCESS | (follow ? 0 : AT_SYMLINK_NOFOLLOW)) == 0;
}

}  // namespace

USHORT file_target(const char* directory, const char* name, FileTarget* target) {
  *target = FileTarget{};
  Dir dir;
  std::string last;
  const USHORT rc = locate(directory, name, &dir, &last);
  if (rc != NO_ERROR) return rc;
  const bool follow = directory == nullptr;
  struct stat st {};
  if (::fstatat(dir.fd, last.c_str(), &st, follow ? 0 : AT_SYMLINK_NOFOLLOW) != 0) {
    if (errno == ENOENT) return NO_ERROR;
    return error_from_errno(errno);
  }
  target->exists = true;
  target->regular = S_ISREG(st.st_mode);
  // Judged by its number, without opening it: a terminal is a port, never a
  // file to write.
  target->device = S_ISCHR(st.st_mode) && is_tty_device(st.st_rdev) == 0;
  if (target->regular || target->device)
    target->writable = may_write(dir.fd, last.c_str(), st, follow);
  target->links = target->regular ? static_cast<unsigned long>(st.st_nlink) : 0;
  return NO_ERROR;
}

USHORT file_put_in_place(const char* directory, const char* from, const char* to) {
  Dir from_dir, to_dir;
  std::string from_last, to_last;
  USHORT rc = locate(directory, from, &from_dir, &from_last);
  if (rc == NO_ERROR) rc = locate(directory, to, &to_dir, &to_last);
  if (rc != NO_ERROR) return rc;
  struct stat old {};
  if (::fstatat(to_dir.fd, to_last.c_str(), &old, AT_SYMLINK_NOFOLLOW) == 0 && S_ISREG(old.st_mode))
    (void)::fchmodat(from_dir.fd, from_last.c_str(), old.st_mode & 07777, 0);
  if (::renameat(from_dir.fd, from_last.c_str(), to_dir.fd, to_last.c_str()) != 0)
    return error_from_errno(errno);
  // The rename is made lasting too: the directory's entry is flushed.
  int flush_fd = -1;
  if (directory != nullptr) {
    flush_fd = ::openat(to_dir.fd, ".", O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  } else {
    const char* slash = std::strrchr(to, '/');
    const std::string parent = slash == nullptr ? "." : std::string(to, slash - to + 1);
    flush_fd = ::open(parent.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  }
  if (flush_fd >= 0) {
    (void)::fsync(flush_fd);
    ::close(flush_fd);
  }
  return NO_ERROR;
}

USHORT file_rename_new(const char* directory, const char* from, const char* to) {
  Dir from_dir, to_dir;
  std::string from_last, to_last;
  USHORT rc = locate(directory, from, &from_dir, &from_last);
  if (rc == NO_ERROR) rc = locate(directory, to, &to_dir, &to_last);
  if (rc != NO_ERROR) return rc;
  int r = ::renameat2(from_dir.fd, from_last.c_str(), to_dir.fd, to_last.c_str(), RENAME_NOREPLACE);
  if (r != 0 && (errno == EINVAL || errno == ENOSYS)) {
    // A file system without the no-replace rename: a hard link cannot replace
    // either, and the old name then goes.
    r = ::linkat(from_dir.fd, from_last.c_str(), to_dir.fd, to_last.c_str(), 0);
    if (r == 0) (void)::unlinkat(from_dir.fd, from_last.c_str(), 0);
  }
  if (r != 0) return errno == EEXIST ? ERROR_OPEN_FAILED : error_from_errno(errno);
  const int flush_fd = ::openat(to_dir.fd, ".", O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  if (flush_fd >= 0) {
    (void)::fsync(flush_fd);
    ::close(flush_fd);
  }
  return NO_ERROR;
}

USHORT resolve_links(const char* name, char* out, std::size_t size) {
  std::string path = name;
  for (int hops = 0;; ++hops) {
    struct stat st {};
    if (::lstat(path.c_str(), &st) != 0 || !S_ISLNK(st.st_mode)) break;
    if (hops == 40) return ERROR_ACCESS_DENIED;
    char target[PATH_MAX];
    const ssize_t n = ::readlink(path.c_str(), target, sizeof target - 1);
    if (n < 0) return error_from_errno(errno);
    target[n] = '\0';
    if (target[0] == '/') {
      path = target;
    } else {
      // A relative link is read from the directory that holds it.
      const std::size_t slash = path.rfind('/');
      path = (slash == std::string::npos ? std::string() : path.substr(0, slash + 1)) + target;
    }
  }
  if (path.size() + 1 > size) return ERROR_FILENAME_EXCED_RANGE;
  std::memcpy(out, path.c_str(), path.size() + 1);
  return NO_ERROR;
}

USHORT file_remove(const char* directory, const char* name) {
  Dir dir;
  std::string last;
  const USHORT rc = locate(directory, name, &dir, &last);
  if (rc != NO_ERROR) return rc;
  if (::unlinkat(dir.fd, last.c_str(), 0) != 0) return error_from_errno(errno);
  return NO_ERROR;
}
