#include <dirent.h>
#include <fcntl.h>
#include <poll.h>
#include <sys/eventfd.h>
#include <sys/file.h>
#include <sys/ioctl.h>
#include <sys/stat.h>
#include <termios.h>
#include <unistd.h>

#include <atomic>
#include <cctype>
#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "platform/linux/exclusive_ports.hpp"
#include "platform/linux/fatal_signals.hpp"
#include "platform/linux/linux_port.hpp"
#include "platform/linux/linux_port_device.hpp"
#include "platform/linux/port_survey.hpp"
#include "platform/linux/tty_device.hpp"

namespace {

bool same_ignoring_case(const char* a, const std::string& b) {
  std::size_t i = 0;
  for (; a[i] && i < b.size(); ++i)
    if (std::tolower(static_cast<unsigned char>(a[i])) !=
        std::tolower(static_cast<unsigned char>(b[i])))
      return false;
  return a[i] == 0 && i == b.size();
}

void note(PortFailureKind kind, int os_error, const std::string& path, unsigned long holder = 0,
          std::uint32_t actual = 0) {
  PortFailure n;
  n.kind = kind;
  n.os_error = os_error;
  n.holder_pid = holder;
  n.actual_rate = actual;
  n.path = path;
  note_port_failure(n);
}

}  // namespace

bool is_port_path(const char* name) {
  return name[0] == '/' || (name[0] == '.' && name[1] == '/');
}

std::error_code resolve_port_name(const char* name, std::string* path, const char* root) {
  if (is_port_path(name)) {
    *path = name;
    return {};
  }
  if ((name[0] == 'C' || name[0] == 'c') && (name[1] == 'O' || name[1] == 'o') &&
      (name[2] == 'M' || name[2] == 'm') && name[3] >= '1' && name[3] <= '9') {
    bool digits = true;
    for (const char* p = name + 3; *p; ++p)
      digits = digits && std::isdigit(static_cast<unsigned char>(*p));
    if (digits) {
      *path = "/dev/ttyS" + std::to_string(std::atol(name + 3) - 1);
      return {};
    }
  }
  std::string at = root;
  const char* p = name;
  for (;;) {
    const char* end = std::strchr(p, '/');
    const std::string part(p, end ? static_cast<std::size_t>(end - p) : std::strlen(p));
    if (part.empty() || part == "." || part == "..")
      return port_error(std::errc::no_such_file_or_directory);
    DIR* dir = ::opendir(at.c_str());
    if (!dir) return port_error(std::errc::no_such_file_or_directory);
    std::vector<std::string> found;
    while (dirent* e = ::readdir(dir))
      if (same_ignoring_case(e->d_name, part)) found.emplace_back(e->d_name);
    ::closedir(dir);
    if (found.empty()) return port_error(std::errc::no_such_file_or_directory);
    if (found.size() > 1) return os_error(ENOTUNIQ);
    at += "/" + found[0];
    if (!end) break;
    p = end + 1;
  }
  *path = at;
  return {};
}

namespace {

std::atomic<bool> own_terminal_refused{false};

// On a reopen, a pseudo-terminal that may not be the line that went: named by
// its own node, reached through the same link that led to the line that went
// (way_in; the far side has not made it again, so its number merely came
// round), or the controlling terminal of a session (a shell, a tmux pane) that
// its number or its link now leads to. Notes why and sets *error.
bool refused_as_another_line(const std::string& path, const struct stat& node,
                             const std::string& way_in, std::error_code* error) {
  if (!is_pty_slave(node.st_rdev)) return false;
  if (pty_by_own_node(path, node)) {
    note(PortFailureKind::GONE_FOR_GOOD, 0, path);
    *error = port_error(std::errc::permission_denied);
    return true;
  }
  if (!way_in.empty() && pty_link_identity(path, node) == way_in) {
    note(PortFailureKind::NO_DEVICE, 0, path);
    *error = port_error(std::errc::no_such_file_or_directory);
    return true;
  }
  if (const unsigned long holder = controlling_process(node)) {
    note(PortFailureKind::IN_USE, 0, path, holder);
    *error = port_error(std::errc::device_or_resource_busy);
    return true;
  }
  return false;
}

// Opens path read-write only once its node is known to be a terminal device:
// opening some devices acts by itself (a watchdog starts counting), so the node
// is first reached without opening it (O_PATH) and judged by its device number.
// Returns the descriptor, or -1 with the failure noted and *error set; *node is
// the node's stat.
int open_terminal_node(const std::string& path, std::error_code* error, PortOpen how,
                       const std::string& way_in, struct stat* node) {
  const int node_fd = ::open(path.c_str(), O_PATH | O_CLOEXEC);
  struct stat st {};
  if (node_fd < 0 || ::fstat(node_fd, &st) != 0) {
    const int e = errno;
    if (node_fd >= 0) ::close(node_fd);
    const bool missing = e == ENOENT || e == ENOTDIR || e == ELOOP;
    const bool denied = e == EACCES || e == EPERM;
    note(missing  ? PortFailureKind::NO_DEVICE
         : denied ? PortFailureKind::PERMISSION
                  : PortFailureKind::OTHER,
         e, path);
    *error = missing ? port_error(std::errc::no_such_file_or_directory) : os_error(e);
    return -1;
  }
  // Without /proc and /sys nothing tells; the device is then opened and judged
  // as a terminal or not once open.
  if (!S_ISCHR(st.st_mode) || is_tty_device(st.st_rdev) == 0) {
    ::close(node_fd);
    note(PortFailureKind::NOT_TERMINAL, 0, path);
    *error = port_error(std::errc::inappropriate_io_control_operation);
    return -1;
  }
  // The user's own terminal as the port would split the keys between the two
  // and leave the terminal at the port's settings.
  if (own_terminal_refused && is_own_terminal(st)) {
    ::close(node_fd);
    note(PortFailureKind::OWN_TERMINAL, 0, path);
    *error = port_error(std::errc::permission_denied);
    return -1;
  }
  if (how == PortOpen::AGAIN && refused_as_another_line(path, st, way_in, error)) {
    ::close(node_fd);
    return -1;
  }
  *node = st;
  // Non-blocking, so the open never waits for carrier; the descriptor stays so and
  // every wait is a poll with a time-out. Reopening the O_PATH descriptor opens the
  // very node judged above, even if the name has been changed meanwhile.
  const int flags = O_RDWR | O_NOCTTY | O_NONBLOCK | O_CLOEXEC;
  int fd = ::open(("/proc/self/fd/" + std::to_string(node_fd)).c_str(), flags);
  if (fd < 0 && errno == ENOENT) {
    // No /proc: open by name and make sure it is still the same device.
    fd = ::open(path.c_str(), flags);
    struct stat now {};
    if (fd >= 0 && (::fstat(fd, &now) != 0 || now.st_rdev != st.st_rdev)) {
      ::close(fd);
      fd = -1;
      errno = ENOTTY;
    }
  }
  const int e = errno;
  ::close(node_fd);
  if (fd >= 0) return fd;
  if (e == EBUSY) {
    note(PortFailureKind::IN_USE, e, path, device_holder(path, true));
    *error = port_error(std::errc::device_or_resource_busy);
  } else {
    note(e == EACCES || e == EPERM ? PortFailureKind::PERMISSION
         : e == ENOTTY             ? PortFailureKind::NOT_TERMINAL
                                   : PortFailureKind::OTHER,
         e, path);
    *error = os_error(e);
  }
  return -1;
}

}  // namespace

void refuse_own_terminal_as_port() {
  own_terminal_refused = true;
}

std::unique_ptr<Port> open_linux_port(const std::string& path, std::error_code* error, PortOpen how,
                                      const std::string& way_in) {
  struct stat node {};
  const int fd = open_terminal_node(path, error, how, way_in, &node);
  if (fd < 0) return nullptr;
  if (!::isatty(fd)) {
    ::close(fd);
    note(PortFailureKind::NOT_TERMINAL, 0, path);
    *error = port_error(std::errc::inappropriate_io_control_operation);
    return nullptr;
  }
  // TIOCEXCL keeps out later opens by other users; root passes it, so the lock is
  // what keeps a second Larkpin (or picocom, minicom, tio) away for everyone.
  if (::flock(fd, LOCK_EX | LOCK_NB) != 0) {
    ::close(fd);
    const unsigned long holder = device_holder(path, false);
    note(PortFailureKind::IN_USE, EWOULDBLOCK, path, holder ? holder : device_holder(path, true));
    *error = port_error(std::errc::device_or_resource_busy);
    return nullptr;
  }
  install_fatal_signal_handlers();
  hold_exclusive(fd);
  termios t{};
  const bool found_read = ::tcgetattr(fd, &t) == 0;
  const termios found = t;
  if (found_read) {
    ::cfmakeraw(&t);
    t.c_cflag |= CLOCAL | CREAD;
    t.c_cflag &= ~static_cast<tcflag_t>(CRTSCTS | HUPCL);
    t.c_iflag &= ~static_cast<tcflag_t>(IXON | IXOFF | IXANY);
    // VMIN 1 makes an empty non-blocking read say EAGAIN, so a read of 0 means hang-up.
    t.c_cc[VMIN] = 1;
    t.c_cc[VTIME] = 0;
    (void)::tcsetattr(fd, TCSANOW, &t);
  }
  const int shut_fd = ::eventfd(0, EFD_CLOEXEC | EFD_NONBLOCK);
  // A USB adapter with a serial is looked for by it after a loss, under whatever
  // ttyUSBn it comes back as; another device given its old name is not taken.
  std::string marks = usb_identity_of(node.st_rdev);
  const bool may_return = !marks.empty() || !pty_by_own_node(path, node);
  if (marks.empty()) marks = pty_link_identity(path, node);
  return make_linux_port(fd, shut_fd, path, may_return, marks, found_read ? &found : nullptr);
}
