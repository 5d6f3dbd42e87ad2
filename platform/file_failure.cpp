#include "platform/file_failure.hpp"

#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <string>
#include <system_error>

namespace {

thread_local char reason[400];

const char* say(const char* text) {
  std::snprintf(reason, sizeof reason, "%s", text);
  return reason;
}

// The system's words for an errno value (strerror's, without its shared buffer).
const char* say_errno(int e) {
  return say(std::generic_category().message(e).c_str());
}

const char* kind_of(mode_t mode) {
  if (S_ISFIFO(mode)) return "a FIFO";
  if (S_ISSOCK(mode)) return "a socket";
  if (S_ISCHR(mode)) return "a character device";
  if (S_ISBLK(mode)) return "a block device";
  return "not a file";
}

// The folder a new file of this name would go in.
std::string folder_of(const char* name) {
  const char* slash = std::strrchr(name, '/');
  if (slash == nullptr) return ".";
  if (slash == name) return "/";
  return std::string(name, static_cast<std::size_t>(slash - name));
}

// A name that is not there: for a read that is the reason; a write would create
// it, so the folder decides (null where it lets the file be made).
const char* missing(const char* name, bool writing) {
  if (!writing) return say_errno(ENOENT);
  const std::string folder = folder_of(name);
  struct stat st {};
  if (::stat(folder.c_str(), &st) != 0) {
    std::snprintf(reason, sizeof reason, "The folder %.300s does not exist", folder.c_str());
    return reason;
  }
  if (!S_ISDIR(st.st_mode)) {
    std::snprintf(reason, sizeof reason, "%.300s is not a folder", folder.c_str());
    return reason;
  }
  if (::access(folder.c_str(), W_OK | X_OK) != 0) {
    std::snprintf(reason, sizeof reason, "%s (the folder %.300s)",
                  std::generic_category().message(errno).c_str(), folder.c_str());
    return reason;
  }
  return nullptr;
}

// Another program's lock on the file (the terminal locks its capture and its
// received files the same way).
bool locked(const char* name, bool writing) {
  const int fd = ::open(name, (writing ? O_WRONLY : O_RDONLY) | O_CLOEXEC | O_NOCTTY | O_NONBLOCK);
  if (fd < 0) return false;
  const bool held = ::flock(fd, LOCK_EX | LOCK_NB) != 0 && errno == EWOULDBLOCK;
  if (!held) (void)::flock(fd, LOCK_UN);
  ::close(fd);
  return held;
}

// What stands in the way of the open, or null where nothing does.
const char* obstacle(const char* name, bool writing, const struct stat& st) {
  if (S_ISDIR(st.st_mode)) return say_errno(EISDIR);
  // A file without a write bit is refused for writing also to root, who passes access().
  if (writing && S_ISREG(st.st_mode) && (st.st_mode & 0222) == 0) return say_errno(EACCES);
  if (::access(name, writing ? W_OK : R_OK) != 0) return say_errno(errno);
  if (!S_ISREG(st.st_mode)) {
    std::snprintf(reason, sizeof reason, "Not a regular file (%s)", kind_of(st.st_mode));
    return reason;
  }
  if (locked(name, writing)) return say("In use by another program");
  return nullptr;
}

const char* reason_if_refused(const char* name, bool writing) {
  struct stat st {};
  if (::stat(name, &st) != 0) {
    if (errno == ENOENT) return missing(name, writing);
    return say_errno(errno);
  }
  // A device that is not a terminal may be written (/dev/null); only its open tells.
  if (writing && S_ISCHR(st.st_mode) && ::access(name, W_OK) == 0) return nullptr;
  return obstacle(name, writing, st);
}

}  // namespace

const char* file_failure_reason(const char* name, bool writing) {
  struct stat st {};
  if (::stat(name, &st) != 0) {
    if (errno == ENOENT) {
      const char* why = missing(name, writing);
      return why != nullptr ? why : say("Cannot be opened");
    }
    return say_errno(errno);
  }
  const char* why = obstacle(name, writing, st);
  return why != nullptr ? why : say("Cannot be opened");
}

bool file_open_refused(const char* name, bool writing) {
  return reason_if_refused(name, writing) != nullptr;
}
