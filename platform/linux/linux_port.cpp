#include "platform/linux/linux_port.hpp"

#include <dirent.h>
#include <fcntl.h>
#include <poll.h>
#include <sys/eventfd.h>
#include <sys/file.h>
#include <sys/ioctl.h>
#include <termios.h>
#include <unistd.h>

#include <array>
#include <atomic>
#include <cctype>
#include <cerrno>
#include <chrono>
#include <cstring>
#include <mutex>
#include <string>
#include <utility>
#include <vector>

#include "platform/seam/thread_state.hpp"

namespace {

bool same_ignoring_case(const char* a, const std::string& b) {
  std::size_t i = 0;
  for (; a[i] && i < b.size(); ++i)
    if (std::tolower(static_cast<unsigned char>(a[i])) !=
        std::tolower(static_cast<unsigned char>(b[i])))
      return false;
  return a[i] == 0 && i == b.size();
}

speed_t speed_of(USHORT bps) {
  switch (bps) {
    case 300:
      return B300;
    case 1200:
      return B1200;
    case 2400:
      return B2400;
    case 4800:
      return B4800;
    case 9600:
      return B9600;
    case 19200:
      return B19200;
    default:
      return 0;
  }
}

using Clock = std::chrono::steady_clock;

class LinuxPort final : public Port {
 public:
  LinuxPort(int fd, int shut_fd, std::string path)
      : fd_(fd), shut_fd_(shut_fd), path_(std::move(path)) {}
  ~LinuxPort() override {
    (void)::ioctl(fd_, TIOCNXCL);
    ::close(fd_);
    ::close(shut_fd_);
  }

  USHORT read_some(UCHAR* buf, std::size_t n, long timeout_ms, std::size_t* got) override {
    *got = 0;
    const auto start = Clock::now();
    // When the last read emptied the device, a read now would most likely find
    // nothing: wait first, and read once something is there.
    bool wait_first = timeout_ms != 0 && kernel_drained_;
    for (;;) {
      if (shut_ || self_suspended()) return NO_ERROR;
      if (take_received(buf, n, got, !wait_first)) return NO_ERROR;
      wait_first = false;
      const long left = remaining(start, timeout_ms);
      if (left == 0) return gone_ ? ERROR_READ_FAULT : NO_ERROR;
      wait_for(gone_ ? 0 : POLLIN, left);
    }
  }

  USHORT write_some(const UCHAR* buf, std::size_t n, long timeout_ms, std::size_t* put) override {
    *put = 0;
    auto start = Clock::now();
    for (;;) {
      if (shut_ || self_suspended()) return NO_ERROR;
      const ssize_t w = ::write(fd_, buf, n);
      if (w > 0) {
        *put = static_cast<std::size_t>(w);
        stalled_ = false;
        return NO_ERROR;
      }
      if (w < 0 && errno != EAGAIN && errno != EINTR) {
        gone_ = true;
        return ERROR_WRITE_FAULT;
      }
      const long left = remaining(start, timeout_ms);
      if (left == 0) {
        if (timeout_ms != 0) stalled_ = true;  // a try without waiting is no stall
        return NO_ERROR;
      }
      wait_for(POLLOUT, left);
    }
  }

  USHORT set_bit_rate(USHORT bps) override {
    const speed_t s = speed_of(bps);
    if (s == 0) return ERROR_INVALID_PARAMETER;
    return change([&](termios& t) {
      cfsetispeed(&t, s);
      cfsetospeed(&t, s);
    });
  }

  USHORT set_line(const LINECONTROL& line) override {
    return change([&](termios& t) {
      t.c_cflag &= ~static_cast<tcflag_t>(CSIZE | PARENB | PARODD | CMSPAR | CSTOPB);
      static constexpr tcflag_t sizes[] = {CS5, CS6, CS7, CS8};
      t.c_cflag |= sizes[line.bDataBits - 5];
      switch (line.bParity) {
        case 1:
          t.c_cflag |= PARENB | PARODD;
          break;
        case 2:
          t.c_cflag |= PARENB;
          break;
        case 3:
          t.c_cflag |= PARENB | CMSPAR | PARODD;
          break;  // mark
        case 4:
          t.c_cflag |= PARENB | CMSPAR;
          break;  // space
        default:
          break;
      }
      if (line.bStopBits == 2) t.c_cflag |= CSTOPB;
    });
  }

  USHORT set_modem(const MODEMSTATUS& modem, USHORT* com_error) override {
    *com_error = 0;
    int on = 0, off = 0;
    if (modem.fbModemOn & 0x01) on |= TIOCM_DTR;
    if (modem.fbModemOn & 0x02) on |= TIOCM_RTS;
    if (!(modem.fbModemOff & 0x01)) off |= TIOCM_DTR;
    if (!(modem.fbModemOff & 0x02)) off |= TIOCM_RTS;
    // A pseudo-terminal has no modem lines: the request changes nothing there.
    if (on && ::ioctl(fd_, TIOCMBIS, &on) != 0 && errno != EINVAL && errno != ENOTTY)
      return ERROR_GEN_FAILURE;
    if (off && ::ioctl(fd_, TIOCMBIC, &off) != 0 && errno != EINVAL && errno != ENOTTY)
      return ERROR_GEN_FAILURE;
    return NO_ERROR;
  }

  USHORT set_dcb(const DCBINFO& dcb) override {
    cts_handshake_ = (dcb.fbCtlHndShake & MODE_CTS_HANDSHAKE) != 0;
    // Protocols send a new block twice per data block only to change the
    // time-out; the device is set again only when its flow control changes.
    const std::array<UCHAR, 4> flow = {dcb.fbCtlHndShake, dcb.fbFlowReplace, dcb.bXONChar,
                                       dcb.bXOFFChar};
    {
      std::lock_guard<std::mutex> g(termios_mu_);
      if (flow_set_ && flow == flow_) return NO_ERROR;
    }
    const USHORT rc = change([&](termios& t) {
      t.c_cflag &= ~static_cast<tcflag_t>(CRTSCTS);
      if (dcb.fbCtlHndShake & MODE_CTS_HANDSHAKE || dcb.fbFlowReplace & MODE_RTS_HANDSHAKE)
        t.c_cflag |= CRTSCTS;
      t.c_iflag &= ~static_cast<tcflag_t>(IXON | IXOFF | IXANY);
      if (dcb.fbFlowReplace & MODE_AUTO_TRANSMIT) t.c_iflag |= IXON;
      if (dcb.fbFlowReplace & MODE_AUTO_RECEIVE) t.c_iflag |= IXOFF;
      t.c_cc[VSTART] = dcb.bXONChar;
      t.c_cc[VSTOP] = dcb.bXOFFChar;
    });
    if (rc == NO_ERROR) {
      std::lock_guard<std::mutex> g(termios_mu_);
      flow_ = flow;
      flow_set_ = true;
    }
    return rc;
  }

  USHORT get_status(UCHAR* status) override {
    UCHAR s = 0;
    int lines = 0;
    if (cts_handshake_ && ::ioctl(fd_, TIOCMGET, &lines) == 0 && !(lines & TIOCM_CTS))
      s |= COMSTATUS_TX_WAITING_CTS;
    if (stalled_) s |= COMSTATUS_TX_QUEUE_FULL;
    if (gone_) s |= COMSTATUS_DEVICE_GONE;
    *status = s;
    return NO_ERROR;
  }

  std::string device_path() const override { return path_; }

  void shut() override {
    shut_ = true;
    const std::uint64_t one = 1;
    (void)!::write(shut_fd_, &one, sizeof one);
  }

 private:
  // The receive queue, as a serial driver keeps one: the device is read in large
  // pieces, which costs the kernel far less than many small reads, and callers
  // take from the queue what they asked for. True when bytes were taken.
  bool take_received(UCHAR* buf, std::size_t n, std::size_t* got, bool read_device) {
    std::lock_guard<std::mutex> g(rx_mu_);
    if (rx_head_ == rx_tail_ && !gone_ && read_device) {
      rx_head_ = rx_tail_ = 0;
      const ssize_t r = ::read(fd_, rx_.data(), rx_.size());
      kernel_drained_ = r < static_cast<ssize_t>(rx_.size());
      if (r > 0) {
        rx_tail_ = static_cast<std::size_t>(r);
      } else if (r == 0 || (errno != EAGAIN && errno != EINTR)) {
        // End of file or EIO: the other side hung up (a pulled adapter, a closed pty).
        gone_ = true;
      }
    }
    if (rx_head_ == rx_tail_) return false;
    const std::size_t k = std::min(n, rx_tail_ - rx_head_);
    std::memcpy(buf, rx_.data() + rx_head_, k);
    rx_head_ += k;
    *got = k;
    return true;
  }

  template <class F>
  USHORT change(F edit) {
    std::lock_guard<std::mutex> g(termios_mu_);
    termios t{};
    if (::tcgetattr(fd_, &t) != 0) return ERROR_GEN_FAILURE;
    edit(t);
    return ::tcsetattr(fd_, TCSANOW, &t) == 0 ? NO_ERROR : ERROR_GEN_FAILURE;
  }

  static long remaining(Clock::time_point start, long timeout_ms) {
    if (timeout_ms < 0) return -1;
    const auto spent =
        std::chrono::duration_cast<std::chrono::milliseconds>(Clock::now() - start).count();
    return spent >= timeout_ms ? 0 : timeout_ms - static_cast<long>(spent);
  }

  // Waits for the device (events 0: only for the time), the thread's suspension or
  // the port's shutdown.
  void wait_for(short events, long ms) {
    pollfd fds[3] = {{shut_fd_, POLLIN, 0}, {self_wake_fd(), POLLIN, 0}, {fd_, events, 0}};
    const nfds_t count = events ? 3 : 2;
    const int timeout = ms < 0 ? -1 : static_cast<int>(ms);
    (void)::poll(fds, count, timeout);
  }

  int fd_;
  int shut_fd_;
  std::string path_;
  std::atomic<bool> shut_{false};
  std::atomic<bool> gone_{false};
  std::atomic<bool> stalled_{false};
  std::atomic<bool> cts_handshake_{false};
  std::mutex termios_mu_;
  std::array<UCHAR, 4> flow_{};  // the flow-control bytes last applied (termios_mu_)
  bool flow_set_ = false;
  std::mutex rx_mu_;
  std::array<UCHAR, 4096> rx_{};
  std::size_t rx_head_ = 0, rx_tail_ = 0;
  std::atomic<bool> kernel_drained_{false};
};

}  // namespace

USHORT resolve_port_name(const char* name, std::string* path, const char* root) {
  if ((name[0] == 'C' || name[0] == 'c') && (name[1] == 'O' || name[1] == 'o') &&
      (name[2] == 'M' || name[2] == 'm') && name[3] >= '1' && name[3] <= '9') {
    bool digits = true;
    for (const char* p = name + 3; *p; ++p)
      digits = digits && std::isdigit(static_cast<unsigned char>(*p));
    if (digits) {
      *path = "/dev/ttyS" + std::to_string(std::atol(name + 3) - 1);
      return NO_ERROR;
    }
  }
  std::string at = root;
  const char* p = name;
  for (;;) {
    const char* end = std::strchr(p, '/');
    const std::string part(p, end ? static_cast<std::size_t>(end - p) : std::strlen(p));
    if (part.empty() || part == "." || part == "..") return ERROR_FILE_NOT_FOUND;
    DIR* dir = ::opendir(at.c_str());
    if (!dir) return ERROR_FILE_NOT_FOUND;
    std::vector<std::string> found;
    while (dirent* e = ::readdir(dir))
      if (same_ignoring_case(e->d_name, part)) found.emplace_back(e->d_name);
    ::closedir(dir);
    if (found.empty()) return ERROR_FILE_NOT_FOUND;
    if (found.size() > 1) return ERROR_OPEN_FAILED;
    at += "/" + found[0];
    if (!end) break;
    p = end + 1;
  }
  *path = at;
  return NO_ERROR;
}

std::unique_ptr<Port> open_linux_port(const std::string& path, USHORT* error) {
  // Non-blocking, so the open never waits for carrier; the descriptor stays so and
  // every wait is a poll with a time-out.
  const int fd = ::open(path.c_str(), O_RDWR | O_NOCTTY | O_NONBLOCK | O_CLOEXEC);
  if (fd < 0) {
    *error = errno == ENOENT  ? ERROR_FILE_NOT_FOUND
             : errno == EBUSY ? ERROR_SHARING_VIOLATION
                              : ERROR_ACCESS_DENIED;
    return nullptr;
  }
  if (!::isatty(fd)) {
    ::close(fd);
    *error = ERROR_ACCESS_DENIED;
    return nullptr;
  }
  // TIOCEXCL keeps out later opens by other users; root passes it, so the lock is
  // what keeps a second Larkpin (or picocom, minicom, tio) away for everyone.
  if (::flock(fd, LOCK_EX | LOCK_NB) != 0) {
    ::close(fd);
    *error = ERROR_SHARING_VIOLATION;
    return nullptr;
  }
  (void)::ioctl(fd, TIOCEXCL);
  termios t{};
  if (::tcgetattr(fd, &t) == 0) {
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
  return std::make_unique<LinuxPort>(fd, shut_fd, path);
}
