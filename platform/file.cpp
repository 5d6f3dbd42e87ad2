#include "platform/file.hpp"

#include <fcntl.h>
#include <linux/falloc.h>
#include <sys/file.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <climits>

namespace {

class FileCategory : public std::error_category {
 public:
  const char* name() const noexcept override { return "larkpin file"; }
  std::string message(int e) const override {
    switch (static_cast<file_errc>(e)) {
      case file_errc::fifo:
        return "Not a regular file (a FIFO)";
      case file_errc::socket:
        return "Not a regular file (a socket)";
      case file_errc::terminal:
        return "Not a regular file (a terminal)";
      case file_errc::not_a_file:
        return "Not a regular file";
      case file_errc::in_use:
        return "In use by another program";
      case file_errc::link_refused:
        return "A symbolic link";
      case file_errc::leaves_directory:
        return "Leads out of the folder";
    }
    return "Unknown file error";
  }
};

std::error_code last_error() {
  return {errno, std::system_category()};
}

// A descriptor that closes itself.
struct Fd {
  int fd = -1;
  ~Fd() {
    if (fd >= 0) ::close(fd);
  }
  int release() {
    const int f = fd;
    fd = -1;
    return f;
  }
};

// Why an open descriptor is no file to keep: a FIFO or a socket would block a
// reader or a writer for ever, and a terminal is a port. A character device
// that is not a terminal (/dev/null) is kept where allow_device says so.
std::error_code refusal(int fd, bool allow_device, bool* device) {
  struct stat st {};
  *device = false;
  if (::fstat(fd, &st) != 0) return last_error();
  if (S_ISREG(st.st_mode)) return {};
  if (S_ISDIR(st.st_mode)) return std::make_error_code(std::errc::is_a_directory);
  if (S_ISFIFO(st.st_mode)) return file_errc::fifo;
  if (S_ISSOCK(st.st_mode)) return file_errc::socket;
  if (S_ISCHR(st.st_mode) && ::isatty(fd)) return file_errc::terminal;
  if (S_ISCHR(st.st_mode) && allow_device) {
    *device = true;
    return {};
  }
  return file_errc::not_a_file;
}

// Opened non-blocking so that naming a FIFO cannot hang the open; a regular
// file goes back to blocking, a device stays non-blocking so that a write it
// cannot take at once fails rather than stalls.
std::error_code make_blocking(int fd) {
  const int flags = ::fcntl(fd, F_GETFL);
  if (flags < 0 || ::fcntl(fd, F_SETFL, flags & ~O_NONBLOCK) != 0) return last_error();
  return {};
}

// Linux has no sharing modes; an exclusive advisory lock keeps out every other
// opener that asks for the same, ours and other programs'. Files that cannot
// be locked (some network file systems) open unlocked.
std::error_code lock_if_asked(int fd, const FileMode& mode) {
  if (mode.sharing != FileSharing::deny_write) return {};
  if (::flock(fd, LOCK_EX | LOCK_NB) != 0 && errno == EWOULDBLOCK) return file_errc::in_use;
  return {};
}

int open_flags(const FileMode& mode, bool beneath) {
  int access = O_RDONLY;
  if (mode.access == FileAccess::write) access = O_WRONLY;
  if (mode.access == FileAccess::read_write) access = O_RDWR;
  return access | O_CLOEXEC | O_NOCTTY | O_NONBLOCK | (beneath ? O_NOFOLLOW : 0);
}

// Why a component below the directory did not open as one: a link (which
// O_NOFOLLOW with O_DIRECTORY refuses as no directory) is refused as a link.
std::error_code component_refusal(int dir, const char* component) {
  const std::error_code ec = last_error();
  struct stat st {};
  if ((ec.value() == ENOTDIR || ec.value() == ELOOP) &&
      ::fstatat(dir, component, &st, AT_SYMLINK_NOFOLLOW) == 0 && S_ISLNK(st.st_mode))
    return file_errc::link_refused;
  return ec;
}

}  // namespace

const std::error_category& file_category() {
  static const FileCategory category;
  return category;
}

std::error_code make_error_code(file_errc e) {
  return {static_cast<int>(e), file_category()};
}

bool is_no_room(const std::error_code& ec) {
  return ec == std::errc::no_space_on_device || ec == std::errc::file_too_large ||
         (ec.category() == std::system_category() && ec.value() == EDQUOT);
}

File::~File() {
  close();
}

File::File(File&& other) noexcept : fd_(other.fd_) {
  other.fd_ = -1;
}

File& File::operator=(File&& other) noexcept {
  if (this != &other) {
    close();
    fd_ = other.fd_;
    other.fd_ = -1;
  }
  return *this;
}

void File::close() {
  if (fd_ >= 0) ::close(fd_);
  fd_ = -1;
}

std::error_code File::open(const char* name, const FileMode& mode, FileOpened* opened) {
  return open_at(AT_FDCWD, name, false, mode, opened);
}

std::error_code File::open_beneath(const char* directory, const char* name, const FileMode& mode,
                                   FileOpened* opened) {
  close();
  Fd dir;
  std::string last;
  if (const std::error_code ec = open_parent_beneath(directory, name, &dir.fd, &last)) return ec;
  return open_at(dir.fd, last.c_str(), true, mode, opened);
}

std::error_code File::open_at(int dir, const char* name, bool beneath, const FileMode& mode,
                              FileOpened* opened) {
  close();
  const int base = open_flags(mode, beneath);
  Fd fd;
  FileOpened found = FileOpened::existed;
  if (mode.if_exists == IfExists::fail && mode.if_missing == IfMissing::create) {
    // Only a new file will do: whatever stands under the name (a file, a link, a
    // device) is never opened, not even to be refused.
    fd.fd = ::openat(dir, name, base | O_CREAT | O_EXCL, 0666);
    if (fd.fd < 0) return last_error();
    found = FileOpened::created;
  } else {
    fd.fd = ::openat(dir, name, base);
    if (fd.fd >= 0 && mode.if_exists == IfExists::fail)
      return std::make_error_code(std::errc::file_exists);
    if (fd.fd < 0) {
      if (beneath && errno == ELOOP) return file_errc::link_refused;
      if (errno != ENOENT || mode.if_missing == IfMissing::fail) return last_error();
      // O_EXCL never follows a link, so a dangling one is refused here too.
      fd.fd = ::openat(dir, name, base | O_CREAT | O_EXCL, 0666);
      if (fd.fd < 0) return beneath && errno == EEXIST ? file_errc::link_refused : last_error();
      found = FileOpened::created;
    }
  }
  bool device = false;
  const bool may_be_device =
      !beneath && mode.access != FileAccess::read && found == FileOpened::existed;
  if (const std::error_code ec = refusal(fd.fd, may_be_device, &device)) return ec;
  if (!device) {
    if (const std::error_code ec = make_blocking(fd.fd)) return ec;
    // A device is shared by every program (all of them write to /dev/null): no lock.
    if (const std::error_code ec = lock_if_asked(fd.fd, mode)) return ec;
  }
  // Cut only once the lock is ours, never a file that another holder is using.
  if (found == FileOpened::existed && mode.if_exists == IfExists::replace) {
    if (!device && ::ftruncate(fd.fd, 0) != 0) return last_error();
    found = FileOpened::truncated;
  }
  fd_ = fd.release();
  if (opened) *opened = found;
  return {};
}

std::error_code File::read(std::span<unsigned char> data, std::size_t* got) {
  *got = 0;
  if (fd_ < 0) return std::make_error_code(std::errc::bad_file_descriptor);
  for (;;) {
    const ssize_t n = ::read(fd_, data.data(), data.size());
    if (n >= 0) {
      *got = static_cast<std::size_t>(n);
      return {};
    }
    if (errno != EINTR) return last_error();
  }
}

std::error_code File::write(std::span<const unsigned char> data, std::size_t* written) {
  *written = 0;
  if (fd_ < 0) return std::make_error_code(std::errc::bad_file_descriptor);
  while (*written < data.size()) {
    const ssize_t n = ::write(fd_, data.data() + *written, data.size() - *written);
    if (n < 0) {
      if (errno == EINTR) continue;
      return last_error();
    }
    if (n == 0) return std::make_error_code(std::errc::io_error);
    *written += static_cast<std::size_t>(n);
  }
  return {};
}

std::error_code File::seek(std::int64_t offset, SeekFrom from, std::uint64_t* position) {
  const int whence = from == SeekFrom::begin     ? SEEK_SET
                     : from == SeekFrom::current ? SEEK_CUR
                                                 : SEEK_END;
  const off_t pos = ::lseek(fd_, static_cast<off_t>(offset), whence);
  if (pos < 0) return last_error();
  if (position) *position = static_cast<std::uint64_t>(pos);
  return {};
}

std::error_code File::size(std::uint64_t* bytes) const {
  struct stat st {};
  if (::fstat(fd_, &st) != 0) return last_error();
  *bytes = static_cast<std::uint64_t>(st.st_size);
  return {};
}

std::error_code File::resize(std::uint64_t bytes) {
  if (bytes > static_cast<std::uint64_t>(INT64_MAX))
    return std::make_error_code(std::errc::file_too_large);
  if (::ftruncate(fd_, static_cast<off_t>(bytes)) != 0) return last_error();
  return {};
}

std::error_code File::append_always() {
  const int flags = ::fcntl(fd_, F_GETFL);
  if (flags < 0 || ::fcntl(fd_, F_SETFL, flags | O_APPEND) != 0) return last_error();
  return {};
}

FileKind File::kind() const {
  struct stat st {};
  if (::fstat(fd_, &st) != 0 || S_ISREG(st.st_mode)) return FileKind::file;
  if (S_ISFIFO(st.st_mode) || S_ISSOCK(st.st_mode)) return FileKind::pipe;
  return FileKind::device;
}

std::error_code File::reserve(std::uint64_t offset, std::uint64_t length) {
  // The reservation is not held against the file-size limit; the write would be.
  rlimit limit{};
  if (::getrlimit(RLIMIT_FSIZE, &limit) == 0 && limit.rlim_cur != RLIM_INFINITY &&
      offset + length > limit.rlim_cur)
    return std::make_error_code(std::errc::file_too_large);
  if (::fallocate(fd_, FALLOC_FL_KEEP_SIZE, static_cast<off_t>(offset),
                  static_cast<off_t>(length)) == 0)
    return {};
  if (errno == EOPNOTSUPP || errno == ENOSYS || errno == ENODEV || errno == ESPIPE)
    return std::make_error_code(std::errc::operation_not_supported);
  return last_error();
}

std::error_code File::release(std::uint64_t offset, std::uint64_t length) {
  if (length == 0) return {};
  if (::fallocate(fd_, FALLOC_FL_PUNCH_HOLE | FALLOC_FL_KEEP_SIZE, static_cast<off_t>(offset),
                  static_cast<off_t>(length)) == 0)
    return {};
  // Where holes cannot be punched, cutting to the size itself gives back the
  // blocks past the end on most file systems.
  struct stat st {};
  if (::fstat(fd_, &st) == 0 && ::ftruncate(fd_, st.st_size) == 0) return {};
  return last_error();
}

std::error_code File::set_mtime(std::int64_t seconds) {
  struct timespec times[2] = {{0, UTIME_NOW}, {static_cast<time_t>(seconds), 0}};
  if (::futimens(fd_, times) != 0) return last_error();
  return {};
}

std::error_code open_parent_beneath(const char* directory, const char* name, int* fd,
                                    std::string* last) {
  *fd = -1;
  Fd dir;
  dir.fd = ::open(directory, O_PATH | O_DIRECTORY | O_CLOEXEC);
  if (dir.fd < 0) return last_error();
  // One component at a time, each directory opened without following a link: a
  // link anywhere below the directory ends the walk (O_DIRECTORY refuses the link
  // itself, which O_PATH with O_NOFOLLOW would otherwise open).
  const std::string path = name;
  std::size_t start = 0;
  for (std::size_t slash; (slash = path.find('/', start)) != std::string::npos; start = slash + 1) {
    const std::string component = path.substr(start, slash - start);
    if (component.empty() || component == ".") continue;
    if (component == "..") return file_errc::leaves_directory;
    const int next =
        ::openat(dir.fd, component.c_str(), O_PATH | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
    if (next < 0) return component_refusal(dir.fd, component.c_str());
    ::close(dir.fd);
    dir.fd = next;
  }
  *last = path.substr(start);
  if (last->empty() || *last == "." || *last == "..") return file_errc::leaves_directory;
  *fd = dir.release();
  return {};
}
