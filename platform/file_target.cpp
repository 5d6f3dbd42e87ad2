#include "platform/file_target.hpp"

#include <fcntl.h>
#include <limits.h>
#include <stdio.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <string>

#include "platform/file.hpp"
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
std::error_code locate(const char* directory, const char* name, Dir* dir, std::string* last) {
  if (directory == nullptr) {
    *last = name;
    return {};
  }
  int fd = -1;
  if (const std::error_code ec = open_parent_beneath(directory, name, &fd, last)) return ec;
  dir->fd = fd;
  return {};
}

std::error_code last_error() {
  return {errno, std::system_category()};
}

// The write permission the file itself gives: root may write any file, but a
// file whose owner took every write bit away is one the user meant to keep.
bool may_write(int dir, const char* name, const struct stat& st, bool follow) {
  if ((st.st_mode & 0222) == 0) return false;
  return ::faccessat(dir, name, W_OK, AT_EACCESS | (follow ? 0 : AT_SYMLINK_NOFOLLOW)) == 0;
}

}  // namespace

std::error_code file_target(const char* directory, const char* name, FileTarget* target) {
  *target = FileTarget{};
  Dir dir;
  std::string last;
  if (const std::error_code ec = locate(directory, name, &dir, &last)) return ec;
  const bool follow = directory == nullptr;
  struct stat st {};
  if (::fstatat(dir.fd, last.c_str(), &st, follow ? 0 : AT_SYMLINK_NOFOLLOW) != 0) {
    if (errno == ENOENT) return {};
    return last_error();
  }
  target->exists = true;
  target->regular = S_ISREG(st.st_mode);
  // Judged by its number, without opening it: a terminal is a port, never a
  // file to write.
  target->device = S_ISCHR(st.st_mode) && is_tty_device(st.st_rdev) == 0;
  if (target->regular || target->device)
    target->writable = may_write(dir.fd, last.c_str(), st, follow);
  target->links = target->regular ? static_cast<unsigned long>(st.st_nlink) : 0;
  return {};
}

std::error_code file_put_in_place(const char* directory, const char* from, const char* to) {
  Dir from_dir, to_dir;
  std::string from_last, to_last;
  std::error_code ec = locate(directory, from, &from_dir, &from_last);
  if (!ec) ec = locate(directory, to, &to_dir, &to_last);
  if (ec) return ec;
  struct stat old {};
  if (::fstatat(to_dir.fd, to_last.c_str(), &old, AT_SYMLINK_NOFOLLOW) == 0 && S_ISREG(old.st_mode))
    (void)::fchmodat(from_dir.fd, from_last.c_str(), old.st_mode & 07777, 0);
  if (::renameat(from_dir.fd, from_last.c_str(), to_dir.fd, to_last.c_str()) != 0)
    return last_error();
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
  return {};
}

std::error_code file_rename_new(const char* directory, const char* from, const char* to) {
  Dir from_dir, to_dir;
  std::string from_last, to_last;
  std::error_code ec = locate(directory, from, &from_dir, &from_last);
  if (!ec) ec = locate(directory, to, &to_dir, &to_last);
  if (ec) return ec;
  int r = ::renameat2(from_dir.fd, from_last.c_str(), to_dir.fd, to_last.c_str(), RENAME_NOREPLACE);
  if (r != 0 && (errno == EINVAL || errno == ENOSYS)) {
    // A file system without the no-replace rename: a hard link cannot replace
    // either, and the old name then goes.
    r = ::linkat(from_dir.fd, from_last.c_str(), to_dir.fd, to_last.c_str(), 0);
    if (r == 0) (void)::unlinkat(from_dir.fd, from_last.c_str(), 0);
  }
  if (r != 0) return last_error();
  const int flush_fd = ::openat(to_dir.fd, ".", O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  if (flush_fd >= 0) {
    (void)::fsync(flush_fd);
    ::close(flush_fd);
  }
  return {};
}

std::error_code resolve_links(const char* name, char* out, std::size_t size) {
  std::string path = name;
  for (int hops = 0;; ++hops) {
    struct stat st {};
    if (::lstat(path.c_str(), &st) != 0 || !S_ISLNK(st.st_mode)) break;
    if (hops == 40) return std::make_error_code(std::errc::too_many_symbolic_link_levels);
    char target[PATH_MAX];
    const ssize_t n = ::readlink(path.c_str(), target, sizeof target - 1);
    if (n < 0) return last_error();
    target[n] = '\0';
    if (target[0] == '/') {
      path = target;
    } else {
      // A relative link is read from the directory that holds it.
      const std::size_t slash = path.rfind('/');
      path = (slash == std::string::npos ? std::string() : path.substr(0, slash + 1)) + target;
    }
  }
  if (path.size() + 1 > size) return std::make_error_code(std::errc::filename_too_long);
  std::memcpy(out, path.c_str(), path.size() + 1);
  return {};
}

std::error_code file_remove(const char* directory, const char* name) {
  Dir dir;
  std::string last;
  if (const std::error_code ec = locate(directory, name, &dir, &last)) return ec;
  if (::unlinkat(dir.fd, last.c_str(), 0) != 0) return last_error();
  return {};
}
