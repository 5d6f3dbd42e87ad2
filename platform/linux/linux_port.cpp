#include "platform/linux/linux_port.hpp"

#include <dirent.h>
#include <fcntl.h>
#include <poll.h>
#include <sys/eventfd.h>
#include <sys/file.h>
#include <sys/ioctl.h>
#include <sys/stat.h>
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

#include "platform/linux/custom_rate.hpp"
#include "platform/linux/fatal_signals.hpp"
#include "platform/linux/port_survey.hpp"
#include "platform/linux/rs485_mode.hpp"
#include "platform/linux/tty_device.hpp"
#include "platform/seam/thread_state.hpp"

namespace {

// Ports this process holds in exclusive mode. TIOCEXCL outlives the descriptor
// on a pseudo-terminal whose other end stays open, so every way out gives it
// back: the close, the process end and a fatal signal (from its handler, hence
// plain atomics and nothing but ioctl). Each slot holds a descriptor plus one,
// so 0 is a free slot.
std::array<std::atomic<int>, 8> exclusive_fds{};

void release_exclusive_ports() {
  for (auto& slot : exclusive_fds) {
    const int fd = slot.load() - 1;
    if (fd >= 0) (void)::ioctl(fd, TIOCNXCL);
  }
}

void hold_exclusive(int fd) {
  static std::atomic<bool> hooked{false};
  if (!hooked.exchange(true)) {
    on_fatal_signal(release_exclusive_ports);
    on_process_exit(release_exclusive_ports);
  }
  (void)::ioctl(fd, TIOCEXCL);
  for (auto& slot : exclusive_fds) {
    int empty = 0;
    if (slot.compare_exchange_strong(empty, fd + 1)) return;
  }
}

void give_back_exclusive(int fd) {
  (void)::ioctl(fd, TIOCNXCL);
  for (auto& slot : exclusive_fds) {
    int held = fd + 1;
    if (slot.compare_exchange_strong(held, 0)) return;
  }
}

bool same_ignoring_case(const char* a, const std::string& b) {
  std::size_t i = 0;
  for (; a[i] && i < b.size(); ++i)
    if (std::tolower(static_cast<unsigned char>(a[i])) !=
        std::tolower(static_cast<unsigned char>(b[i])))
      return false;
  return a[i] == 0 && i == b.size();
}

struct NamedRate {
  ULONG bps;
  speed_t code;
};

// The rates termios has names for; any other goes through termios2.
constexpr NamedRate NAMED_RATES[] = {
    {50, B50},           {75, B75},           {110, B110},         {134, B134},
    {150, B150},         {200, B200},         {300, B300},         {600, B600},
    {1200, B1200},       {1800, B1800},       {2400, B2400},       {4800, B4800},
    {9600, B9600},       {19200, B19200},     {38400, B38400},     {57600, B57600},
    {115200, B115200},   {230400, B230400},   {460800, B460800},   {500000, B500000},
    {576000, B576000},   {921600, B921600},   {1000000, B1000000}, {1152000, B1152000},
    {1500000, B1500000}, {2000000, B2000000}, {2500000, B2500000}, {3000000, B3000000},
    {3500000, B3500000}, {4000000, B4000000},
};

speed_t speed_of(ULONG bps) {
  for (const NamedRate& r : NAMED_RATES)
    if (r.bps == bps) return r.code;
  return 0;
}

ULONG rate_of(speed_t code) {
  for (const NamedRate& r : NAMED_RATES)
    if (r.code == code) return r.bps;
  return 0;
}

void note(USHORT kind, int os_error, const std::string& path, ULONG holder = 0, ULONG actual = 0) {
  PortFailureNote n;
  n.kind = kind;
  n.os_error = os_error;
  n.holder_pid = holder;
  n.actual_rate = actual;
  n.path = path;
  note_port_failure(n);
}

using Clock = std::chrono::steady_clock;

// The character format as termios holds it: data bits, parity, stop bits.
struct LineParts {
  tcflag_t size = 0;
  tcflag_t parity = 0;
  tcflag_t stop = 0;
  bool operator==(const LineParts&) const = default;
};
constexpr unsigned LINE_SIZE = 1, LINE_PARITY = 2, LINE_STOP = 4, LINE_ALL = 7;

LineParts line_parts_of(const termios& t) {
  return {t.c_cflag & CSIZE, t.c_cflag & (PARENB | PARODD | CMSPAR), t.c_cflag & CSTOPB};
}

LineParts line_parts_of(const LINECONTROL& line) {
  static constexpr tcflag_t sizes[] = {CS5, CS6, CS7, CS8};
  static constexpr tcflag_t parities[] = {0, PARENB | PARODD, PARENB, PARENB | CMSPAR | PARODD,
                                          PARENB | CMSPAR};  // none, odd, even, mark, space
  return {sizes[line.bDataBits - 5], parities[line.bParity],
          line.bStopBits == 2 ? static_cast<tcflag_t>(CSTOPB) : 0};
}

tcflag_t line_part(const LineParts& p, unsigned part) {
  return part == LINE_SIZE ? p.size : part == LINE_PARITY ? p.parity : p.stop;
}

void put_line_parts(termios& t, const LineParts& p, unsigned parts) {
  if (parts & LINE_SIZE) t.c_cflag = (t.c_cflag & ~static_cast<tcflag_t>(CSIZE)) | p.size;
  if (parts & LINE_PARITY)
    t.c_cflag = (t.c_cflag & ~static_cast<tcflag_t>(PARENB | PARODD | CMSPAR)) | p.parity;
  if (parts & LINE_STOP) t.c_cflag = (t.c_cflag & ~static_cast<tcflag_t>(CSTOPB)) | p.stop;
}

int data_bits_of(tcflag_t size) {
  return size == CS5 ? 5 : size == CS6 ? 6 : size == CS7 ? 7 : 8;
}

const char* parity_name(tcflag_t parity) {
  if (!(parity & PARENB)) return "no parity";
  if (parity & CMSPAR) return parity & PARODD ? "mark parity" : "space parity";
  return parity & PARODD ? "odd parity" : "even parity";
}

// "7 data bits or even parity": the parts named by parts.
std::string describe_line_parts(const LineParts& p, unsigned parts) {
  std::string text;
  const auto add = [&](const std::string& part) { text += (text.empty() ? "" : " or ") + part; };
  if (parts & LINE_SIZE) add(std::to_string(data_bits_of(p.size)) + " data bits");
  if (parts & LINE_PARITY) add(parity_name(p.parity));
  if (parts & LINE_STOP) add(p.stop ? "2 stop bits" : "1 stop bit");
  return text;
}

// "8N1".
std::string short_line_form(const LineParts& p) {
  const char* name = parity_name(p.parity);
  const char letter = name[0] == 'n' ? 'N' : static_cast<char>(std::toupper(name[0]));
  return std::to_string(data_bits_of(p.size)) + letter + (p.stop ? "2" : "1");
}

class LinuxPort final : public Port {
 public:
  LinuxPort(int fd, int shut_fd, std::string path, bool may_return, std::string way_in)
      : fd_(fd),
        shut_fd_(shut_fd),
        path_(std::move(path)),
        may_return_(may_return),
        way_in_(std::move(way_in)) {}
  ~LinuxPort() override {
    // The device is left as it was found: another program (or a shell on a
    // pseudo-terminal) gets its own settings back.
    if (found_saved_) (void)::tcsetattr(fd_, TCSANOW, &found_);
    give_back_exclusive(fd_);
    ::close(fd_);
    ::close(shut_fd_);
    ::close(left_fd_);
  }

  USHORT read_some(UCHAR* buf, std::size_t n, long timeout_ms, std::size_t* got) override {
    *got = 0;
    const auto start = Clock::now();
    const ReaderWaiting waiting(readers_);
    // When the last read emptied the device, a read now would most likely find
    // nothing: wait first, and read once something is there.
    bool wait_first = timeout_ms != 0 && kernel_drained_;
    for (;;) {
      if (shut_ || stop_requested_here()) return NO_ERROR;
      if (take_received(buf, n, got, !wait_first)) return NO_ERROR;
      wait_first = false;
      const long left = remaining(start, timeout_ms);
      if (left == 0) return gone_ ? ERROR_READ_FAULT : NO_ERROR;
      wait_for(gone_ ? 0 : POLLIN, left);
    }
  }

  bool wait_input(long timeout_ms) override {
    const auto start = Clock::now();
    for (;;) {
      if (shut_ || stop_requested_here()) return false;
      if (gone_) return true;
      {
        std::lock_guard<std::mutex> g(rx_mu_);
        if (rx_head_ != rx_tail_) return true;
      }
      // A read by another thread (a command that holds the port) may leave bytes
      // in the queue that the device will not announce again: it says so.
      pollfd fds[4] = {{shut_fd_, POLLIN, 0},
                       {self_wake_fd(), POLLIN, 0},
                       {fd_, POLLIN, 0},
                       {left_fd_, POLLIN, 0}};
      const long left = remaining(start, timeout_ms);
      const int ready = ::poll(fds, 4, left < 0 ? -1 : static_cast<int>(left));
      if (ready > 0 && fds[3].revents != 0) {
        std::uint64_t n;
        (void)!::read(left_fd_, &n, sizeof n);
        continue;  // the queue is looked at again
      }
      if (ready > 0 && fds[2].revents != 0) {
        // Input, or a hang-up: it is read into the queue now, so the read that
        // follows takes it without another look at the device. Not while another
        // thread reads (a command that holds the port): bytes queued here would
        // not wake its wait on the device, which would sleep to its time-out.
        std::lock_guard<std::mutex> g(rx_mu_);
        if (readers_ == 0) fill_queue_locked();
        return true;
      }
      if (remaining(start, timeout_ms) == 0) return false;
    }
  }

  USHORT write_some(const UCHAR* buf, std::size_t n, long timeout_ms, std::size_t* put) override {
    *put = 0;
    auto start = Clock::now();
    for (;;) {
      if (shut_ || stop_requested_here()) return NO_ERROR;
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

  USHORT set_bit_rate(ULONG bps) override {
    const speed_t s = speed_of(bps);
    int os_error = 0;
    ULONG actual = 0;
    if (s != 0) {
      if (change([&](termios& t) {
            cfsetispeed(&t, s);
            cfsetospeed(&t, s);
          }) != NO_ERROR)
        os_error = errno;
      termios back{};
      std::lock_guard<std::mutex> g(termios_mu_);
      if (os_error == 0 && ::tcgetattr(fd_, &back) == 0) actual = rate_of(cfgetospeed(&back));
    } else {
      std::lock_guard<std::mutex> g(termios_mu_);
      unsigned long kept = 0;
      os_error = set_custom_rate(fd_, bps, &kept);
      actual = static_cast<ULONG>(kept);
    }
    // A driver that cannot run at a rate may keep another one without an error.
    if (os_error == 0 && actual == bps) return NO_ERROR;
    note(PORT_FAILURE_RATE, os_error, path_, 0, os_error == 0 ? actual : 0);
    return ERROR_INVALID_PARAMETER;
  }

  USHORT set_line(const LINECONTROL& line) override {
    const LineParts want = line_parts_of(line);
    termios before{};
    {
      std::lock_guard<std::mutex> g(termios_mu_);
      if (::tcgetattr(fd_, &before) != 0) return ERROR_GEN_FAILURE;
    }
    const USHORT rc = change([&](termios& t) { put_line_parts(t, want, LINE_ALL); });
    const LineParts got = line_parts_now();
    if (rc == NO_ERROR && got == want) return NO_ERROR;
    // A device may refuse the whole request or keep parts of its own without a
    // word (a pseudo-terminal keeps 8 bits, no parity): each part it does not
    // show is tried alone, so the user is told which one it refuses.
    unsigned refused = 0;
    for (unsigned part : {LINE_SIZE, LINE_PARITY, LINE_STOP}) {
      if (line_part(got, part) == line_part(want, part)) continue;
      if (rc == NO_ERROR || !takes_alone(before, want, part)) refused |= part;
    }
    if (refused == 0) refused = LINE_ALL;
    // A refused request leaves the format as it was, not half changed.
    {
      std::lock_guard<std::mutex> g(termios_mu_);
      (void)::tcsetattr(fd_, TCSANOW, &before);
    }
    PortFailureNote n;
    n.kind = PORT_FAILURE_OTHER;
    n.path = path_;
    n.reason = "the device does not take " + describe_line_parts(want, refused) + " (it keeps " +
               short_line_form(line_parts_now()) + ")";
    note_port_failure(n);
    return ERROR_INVALID_PARAMETER;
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

  USHORT set_break(bool on) override {
    // A pseudo-terminal has no line to break: the request changes nothing there.
    if (::ioctl(fd_, on ? TIOCSBRK : TIOCCBRK) != 0 && errno != EINVAL && errno != ENOTTY)
      return ERROR_GEN_FAILURE;
    return NO_ERROR;
  }

  USHORT get_modem_input(UCHAR* lines) override {
    int bits = 0;
    *lines = 0;
    if (::ioctl(fd_, TIOCMGET, &bits) != 0) return ERROR_NOT_SUPPORTED;
    if (bits & TIOCM_CTS) *lines |= MODEM_INPUT_CTS;
    if (bits & TIOCM_DSR) *lines |= MODEM_INPUT_DSR;
    if (bits & TIOCM_RI) *lines |= MODEM_INPUT_RI;
    if (bits & TIOCM_CD) *lines |= MODEM_INPUT_DCD;
    return NO_ERROR;
  }

  std::string device_path() const override { return path_; }
  bool may_return() const override { return may_return_; }
  std::string way_in() const override { return way_in_; }

  USHORT set_rs485(const Rs485Mode& mode) override { return set_rs485_mode(fd_, path_, mode); }

  void shut() override {
    give_back_exclusive(fd_);
    shut_ = true;
    const std::uint64_t one = 1;
    (void)!::write(shut_fd_, &one, sizeof one);
  }

  // The settings the device had before the open, put back as it closes.
  void keep_found_settings(const termios& found) {
    found_ = found;
    found_saved_ = true;
  }

 private:
  termios found_{};
  bool found_saved_ = false;
  // The receive queue, as a serial driver keeps one: the device is read in large
  // pieces, which costs the kernel far less than many small reads, and callers
  // take from the queue what they asked for. True when bytes were taken.
  bool take_received(UCHAR* buf, std::size_t n, std::size_t* got, bool read_device) {
    std::lock_guard<std::mutex> g(rx_mu_);
    if (read_device) fill_queue_locked();
    if (rx_head_ == rx_tail_) return false;
    const std::size_t k = std::min(n, rx_tail_ - rx_head_);
    std::memcpy(buf, rx_.data() + rx_head_, k);
    rx_head_ += k;
    *got = k;
    if (rx_head_ != rx_tail_) {
      const std::uint64_t one = 1;
      (void)!::write(left_fd_, &one, sizeof one);  // for a thread that waits for input
    }
    return true;
  }

  // Reads the device into the queue when the queue is empty. rx_mu_ held.
  void fill_queue_locked() {
    if (rx_head_ != rx_tail_ || gone_) return;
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

  // Counts a thread inside read_some for its whole call. It counts before its
  // first look at the queue, so a waiting thread that still finds no reader
  // fills the queue before that look.
  struct ReaderWaiting {
    explicit ReaderWaiting(std::atomic<int>& n) : n_(n) { ++n_; }
    ~ReaderWaiting() { --n_; }
    ReaderWaiting(const ReaderWaiting&) = delete;
    ReaderWaiting& operator=(const ReaderWaiting&) = delete;
    std::atomic<int>& n_;
  };

  template <class F>
  USHORT change(F edit) {
    std::lock_guard<std::mutex> g(termios_mu_);
    termios t{};
    if (::tcgetattr(fd_, &t) != 0) return ERROR_GEN_FAILURE;
    edit(t);
    return ::tcsetattr(fd_, TCSANOW, &t) == 0 ? NO_ERROR : ERROR_GEN_FAILURE;
  }

  LineParts line_parts_now() {
    std::lock_guard<std::mutex> g(termios_mu_);
    termios t{};
    if (::tcgetattr(fd_, &t) != 0) return {};
    return line_parts_of(t);
  }

  // Whether the device takes one part of want on top of the format before; the
  // format before is put back either way.
  bool takes_alone(const termios& before, const LineParts& want, unsigned part) {
    termios t = before;
    put_line_parts(t, want, part);
    std::lock_guard<std::mutex> g(termios_mu_);
    bool taken = ::tcsetattr(fd_, TCSANOW, &t) == 0;
    termios back{};
    taken = taken && ::tcgetattr(fd_, &back) == 0 &&
            line_part(line_parts_of(back), part) == line_part(want, part);
    (void)::tcsetattr(fd_, TCSANOW, &before);
    return taken;
  }

  static long remaining(Clock::time_point start, long timeout_ms) {
    if (timeout_ms < 0) return -1;
    const auto spent =
        std::chrono::duration_cast<std::chrono::milliseconds>(Clock::now() - start).count();
    return spent >= timeout_ms ? 0 : timeout_ms - static_cast<long>(spent);
  }

  // Waits for the device (events 0: only for the time), the thread's stop request or
  // the port's shutdown.
  void wait_for(short events, long ms) {
    pollfd fds[3] = {{shut_fd_, POLLIN, 0}, {self_wake_fd(), POLLIN, 0}, {fd_, events, 0}};
    const nfds_t count = events ? 3 : 2;
    const int timeout = ms < 0 ? -1 : static_cast<int>(ms);
    (void)::poll(fds, count, timeout);
  }

  int fd_;
  int shut_fd_;
  int left_fd_ = ::eventfd(0, EFD_CLOEXEC | EFD_NONBLOCK);  // bytes left in the queue by a read
  std::string path_;
  bool may_return_;
  std::string way_in_;  // the link to a pseudo-terminal it was opened by, as link_identity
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
  std::atomic<int> readers_{0};  // threads inside read_some
};

}  // namespace

bool is_port_path(const char* name) {
  return name[0] == '/' || (name[0] == '.' && name[1] == '/');
}

USHORT resolve_port_name(const char* name, std::string* path, const char* root) {
  if (is_port_path(name)) {
    *path = name;
    return NO_ERROR;
  }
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

namespace {

std::atomic<bool> own_terminal_refused{false};

// On a reopen, a pseudo-terminal that may not be the line that went: named by
// its own node, reached through the same link that led to the line that went
// (way_in; the far side has not made it again, so its number merely came
// round), or the controlling terminal of a session (a shell, a tmux pane) that
// its number or its link now leads to. Notes why and sets *error.
bool refused_as_another_line(const std::string& path, const struct stat& node,
                             const std::string& way_in, USHORT* error) {
  if (!is_pty_slave(node.st_rdev)) return false;
  if (pty_by_own_node(path, node)) {
    note(PORT_FAILURE_GONE_FOR_GOOD, 0, path);
    *error = ERROR_ACCESS_DENIED;
    return true;
  }
  if (!way_in.empty() && pty_link_identity(path, node) == way_in) {
    note(PORT_FAILURE_NO_DEVICE, 0, path);
    *error = ERROR_FILE_NOT_FOUND;
    return true;
  }
  if (const unsigned long holder = controlling_process(node)) {
    note(PORT_FAILURE_IN_USE, 0, path, holder);
    *error = ERROR_SHARING_VIOLATION;
    return true;
  }
  return false;
}

// Opens path read-write only once its node is known to be a terminal device:
// opening some devices acts by itself (a watchdog starts counting), so the node
// is first reached without opening it (O_PATH) and judged by its device number.
// Returns the descriptor, or -1 with the failure noted and *error set; *node is
// the node's stat.
int open_terminal_node(const std::string& path, USHORT* error, PortOpen how,
                       const std::string& way_in, struct stat* node) {
  const int node_fd = ::open(path.c_str(), O_PATH | O_CLOEXEC);
  struct stat st {};
  if (node_fd < 0 || ::fstat(node_fd, &st) != 0) {
    const int e = errno;
    if (node_fd >= 0) ::close(node_fd);
    const bool missing = e == ENOENT || e == ENOTDIR || e == ELOOP;
    const bool denied = e == EACCES || e == EPERM;
    note(missing  ? PORT_FAILURE_NO_DEVICE
         : denied ? PORT_FAILURE_PERMISSION
                  : PORT_FAILURE_OTHER,
         e, path);
    *error = missing ? ERROR_FILE_NOT_FOUND : ERROR_ACCESS_DENIED;
    return -1;
  }
  // Without /proc and /sys nothing tells; the device is then opened and judged
  // as a terminal or not once open.
  if (!S_ISCHR(st.st_mode) || is_tty_device(st.st_rdev) == 0) {
    ::close(node_fd);
    note(PORT_FAILURE_NOT_TERMINAL, 0, path);
    *error = ERROR_ACCESS_DENIED;
    return -1;
  }
  // The user's own terminal as the port would split the keys between the two
  // and leave the terminal at the port's settings.
  if (own_terminal_refused && is_own_terminal(st)) {
    ::close(node_fd);
    note(PORT_FAILURE_OWN_TERMINAL, 0, path);
    *error = ERROR_ACCESS_DENIED;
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
    note(PORT_FAILURE_IN_USE, e, path, device_holder(path, true));
    *error = ERROR_SHARING_VIOLATION;
  } else {
    note(e == EACCES || e == EPERM ? PORT_FAILURE_PERMISSION
         : e == ENOTTY             ? PORT_FAILURE_NOT_TERMINAL
                                   : PORT_FAILURE_OTHER,
         e, path);
    *error = ERROR_ACCESS_DENIED;
  }
  return -1;
}

}  // namespace

void refuse_own_terminal_as_port() {
  own_terminal_refused = true;
}

std::unique_ptr<Port> open_linux_port(const std::string& path, USHORT* error, PortOpen how,
                                      const std::string& way_in) {
  struct stat node {};
  const int fd = open_terminal_node(path, error, how, way_in, &node);
  if (fd < 0) return nullptr;
  if (!::isatty(fd)) {
    ::close(fd);
    note(PORT_FAILURE_NOT_TERMINAL, 0, path);
    *error = ERROR_ACCESS_DENIED;
    return nullptr;
  }
  // TIOCEXCL keeps out later opens by other users; root passes it, so the lock is
  // what keeps a second Larkpin (or picocom, minicom, tio) away for everyone.
  if (::flock(fd, LOCK_EX | LOCK_NB) != 0) {
    ::close(fd);
    const unsigned long holder = device_holder(path, false);
    note(PORT_FAILURE_IN_USE, EWOULDBLOCK, path, holder ? holder : device_holder(path, true));
    *error = ERROR_SHARING_VIOLATION;
    return nullptr;
  }
  install_fatal_signal_handlers();
  hold_exclusive(fd);
  termios t{};
  termios found{};
  const bool found_read = ::tcgetattr(fd, &t) == 0;
  found = t;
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
  auto port = std::make_unique<LinuxPort>(fd, shut_fd, path, may_return, marks);
  if (found_read) port->keep_found_settings(found);
  return port;
}
