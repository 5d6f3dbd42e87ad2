#include "platform/file_replace.hpp"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <string>

#include "platform/file.hpp"
#include "platform/file_target.hpp"

namespace {

// The temporary file: in the same directory, so the rename stays on one file
// system, and named for this process, so two programs saving at once do not
// write into each other's.
std::string temporary_name(const std::string& name) {
  return name + "." + std::to_string(::getpid()) + ".tmp";
}

int create_temporary(const std::string& path) {
  for (int attempt = 0; attempt < 2; ++attempt) {
    const int fd = ::open(path.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0666);
    if (fd >= 0 || errno != EEXIST) return fd;
    // Left over from a run that died between creating and renaming it.
    ::unlink(path.c_str());
  }
  return -1;
}

// The new file keeps the old one's permissions (a private file stays private).
void keep_permissions_of(const char* name, int fd) {
  struct stat st {};
  if (::stat(name, &st) == 0 && S_ISREG(st.st_mode)) (void)::fchmod(fd, st.st_mode & 07777);
}

int write_all(int fd, const unsigned char* p, std::size_t size) {
  while (size > 0) {
    const ssize_t n = ::write(fd, p, size);
    if (n < 0) {
      if (errno == EINTR) continue;
      return -1;
    }
    if (n == 0) {
      errno = EIO;
      return -1;
    }
    p += n;
    size -= static_cast<std::size_t>(n);
  }
  return 0;
}

// The rename is made lasting too: the directory's entry is flushed.
void flush_directory_of(const std::string& name) {
  const std::size_t slash = name.rfind('/');
  const std::string dir = slash == std::string::npos ? "." : name.substr(0, slash + 1);
  const int fd = ::open(dir.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  if (fd < 0) return;
  (void)::fsync(fd);
  ::close(fd);
}

// Where no temporary file can be made beside it (a directory the user may not
// write, holding a file the user may), or where the file has other names that
// must keep seeing it: the file itself is written over.
std::error_code write_in_place(const char* name, const void* data, std::size_t size) {
  const int fd = ::open(name, O_WRONLY | O_CREAT | O_CLOEXEC | O_NOFOLLOW, 0666);
  if (fd < 0) return {errno, std::system_category()};
  int failed = 0;
  if (write_all(fd, static_cast<const unsigned char*>(data), size) != 0 ||
      ::ftruncate(fd, static_cast<off_t>(size)) != 0 || ::fsync(fd) != 0)
    failed = errno;
  if (::close(fd) != 0 && failed == 0) failed = errno;
  return {failed, failed == 0 ? std::generic_category() : std::system_category()};
}

// Why what stands under name is not replaced: a directory is one, a device,
// FIFO or socket is no regular file, and a file without a write permission bit
// is kept (also from root).
std::error_code refusal_of(const char* name) {
  struct stat st {};
  if (::stat(name, &st) != 0) return {errno, std::system_category()};
  if (S_ISDIR(st.st_mode)) return std::make_error_code(std::errc::is_a_directory);
  if (S_ISFIFO(st.st_mode)) return file_errc::fifo;
  if (S_ISSOCK(st.st_mode)) return file_errc::socket;
  if (!S_ISREG(st.st_mode)) return file_errc::not_a_file;
  return std::make_error_code(std::errc::permission_denied);
}

}  // namespace

std::error_code file_replace(const char* given, const void* data, std::size_t size) {
  // A link is saved through: the file it names gets the content, the link stays.
  char name[4096];
  if (const std::error_code ec = resolve_links(given, name, sizeof name)) return ec;
  FileTarget target;
  if (const std::error_code ec = file_target(nullptr, name, &target)) return ec;
  if (target.exists && (!target.regular || !target.writable)) return refusal_of(name);
  if (target.links > 1) return write_in_place(name, data, size);
  const std::string temp = temporary_name(name);
  const int fd = create_temporary(temp);
  if (fd < 0) return write_in_place(name, data, size);
  keep_permissions_of(name, fd);
  int failed = 0;
  if (write_all(fd, static_cast<const unsigned char*>(data), size) != 0 || ::fsync(fd) != 0)
    failed = errno;
  if (::close(fd) != 0 && failed == 0) failed = errno;
  if (failed == 0 && ::rename(temp.c_str(), name) != 0) failed = errno;
  if (failed != 0) {
    ::unlink(temp.c_str());
    return {failed, std::system_category()};
  }
  flush_directory_of(name);
  return {};
}
