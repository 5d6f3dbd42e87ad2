#include <fcntl.h>
#include <poll.h>
#include <sys/eventfd.h>
#include <sys/ioctl.h>
#include <termios.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <chrono>
#include <cstring>
#include <memory>
#include <mutex>
#include <span>
#include <string>
#include <utility>

#include "platform/linux/custom_rate.hpp"
#include "platform/linux/exclusive_ports.hpp"
#include "platform/linux/line_change_watch.hpp"
#include "platform/linux/linux_port_device.hpp"
#include "platform/linux/rs485_mode.hpp"
#include "platform/linux/termios_line.hpp"
#include "platform/seam/thread_state.hpp"

namespace {

using Clock = std::chrono::steady_clock;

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

class LinuxPort final : public Port {
 public:
  LinuxPort(int fd, int shut_fd, std::string path, bool may_return, std::string way_in)
      : fd_(fd),
        shut_fd_(shut_fd),
        path_(std::move(path)),
        may_return_(may_return),
        way_in_(std::move(way_in)) {}
  ~LinuxPort() override {
    line_watch_.reset();  // its thread waits on fd_
    // The device is left as it was found: another program (or a shell on a
    // pseudo-terminal) gets its own settings back.
    if (found_saved_) (void)::tcsetattr(fd_, TCSANOW, &found_);
    give_back_exclusive(fd_);
    ::close(fd_);
    ::close(shut_fd_);
    ::close(left_fd_);
  }

  IoResult read_some(std::span<std::uint8_t> buf, Millis timeout) override {
    const long timeout_ms = wait_ms(timeout);
    const auto start = Clock::now();
    const ReaderWaiting waiting(readers_);
    // When the last read emptied the device, a read now would most likely find
    // nothing: wait first, and read once something is there.
    bool wait_first = timeout_ms != 0 && kernel_drained_;
    for (;;) {
      if (shut_ || stop_requested_here()) return {};
      if (const std::size_t got = take_received(buf, !wait_first)) return {got, {}};
      wait_first = false;
      const long left = remaining(start, timeout_ms);
      if (left == 0) return {0, gone_ ? gone_error() : std::error_code{}};
      wait_for(gone_ ? 0 : POLLIN, left);
    }
  }

  bool wait_input(Millis timeout) override { return !wait_input_or(timeout, {}); }

  std::error_code wait_input_or(Millis timeout, std::span<const int> also) override {
    const long timeout_ms = wait_ms(timeout);
    const auto start = Clock::now();
    constexpr std::size_t ALSO_MAX = 4;
    if (also.size() > ALSO_MAX) return port_error(std::errc::not_supported);
    for (;;) {
      if (shut_ || stop_requested_here()) return port_error(std::errc::timed_out);
      if (gone_) return {};
      {
        std::lock_guard<std::mutex> g(rx_mu_);
        if (rx_head_ != rx_tail_) return {};
      }
      // A read by another thread (a command that holds the port) may leave bytes
      // in the queue that the device will not announce again: it says so.
      pollfd fds[4 + ALSO_MAX] = {{shut_fd_, POLLIN, 0},
                                  {self_wake_fd(), POLLIN, 0},
                                  {fd_, POLLIN, 0},
                                  {left_fd_, POLLIN, 0}};
      for (std::size_t i = 0; i < also.size(); ++i) fds[4 + i] = {also[i], POLLIN, 0};
      const long left = remaining(start, timeout_ms);
      const int ready =
          ::poll(fds, static_cast<nfds_t>(4 + also.size()), left < 0 ? -1 : static_cast<int>(left));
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
        return {};
      }
      for (std::size_t i = 0; ready > 0 && i < also.size(); ++i)
        if (fds[4 + i].revents != 0) return port_error(std::errc::interrupted);
      if (remaining(start, timeout_ms) == 0) return port_error(std::errc::timed_out);
    }
  }

  IoResult write_some(std::span<const std::uint8_t> buf, Millis timeout) override {
    const long timeout_ms = wait_ms(timeout);
    auto start = Clock::now();
    for (;;) {
      if (shut_ || stop_requested_here()) return {};
      const ssize_t w = ::write(fd_, buf.data(), buf.size());
      if (w > 0) {
        stalled_ = false;
        return {static_cast<std::size_t>(w), {}};
      }
      if (w < 0 && errno != EAGAIN && errno != EINTR) {
        const int e = errno;
        gone_errno_ = e;
        gone_ = true;
        return {0, os_error(e)};
      }
      const long left = remaining(start, timeout_ms);
      if (left == 0) {
        if (timeout_ms != 0) stalled_ = true;  // a try without waiting is no stall
        return {};
      }
      wait_for(POLLOUT, left);
    }
  }

  std::error_code set_bit_rate(std::uint32_t bps) override {
    const speed_t s = speed_of(bps);
    int error = 0;
    std::uint32_t actual = 0;
    if (s != 0) {
      if (const std::error_code e = change([&](termios& t) {
            cfsetispeed(&t, s);
            cfsetospeed(&t, s);
          }))
        error = e.value();
      termios back{};
      std::lock_guard<std::mutex> g(termios_mu_);
      if (error == 0 && ::tcgetattr(fd_, &back) == 0) actual = rate_of(cfgetospeed(&back));
    } else {
      std::lock_guard<std::mutex> g(termios_mu_);
      unsigned long kept = 0;
      error = set_custom_rate(fd_, bps, &kept);
      actual = static_cast<std::uint32_t>(kept);
    }
    // A driver that cannot run at a rate may keep another one without an error.
    if (error == 0 && actual == bps) return {};
    note(PortFailureKind::RATE, error, path_, 0, error == 0 ? actual : 0);
    return port_error(std::errc::invalid_argument);
  }

  std::error_code set_format(const LineFormat& format) override {
    const LineParts want = line_parts_of(format);
    termios before{};
    {
      std::lock_guard<std::mutex> g(termios_mu_);
      if (::tcgetattr(fd_, &before) != 0) return os_error(errno);
    }
    const std::error_code rc = change([&](termios& t) { put_line_parts(t, want, LINE_ALL); });
    const LineParts got = line_parts_now();
    if (!rc && got == want) return {};
    // A device may refuse the whole request or keep parts of its own without a
    // word (a pseudo-terminal keeps 8 bits, no parity): each part it does not
    // show is tried alone, so the user is told which one it refuses.
    unsigned refused = 0;
    for (unsigned part : {LINE_SIZE, LINE_PARITY, LINE_STOP}) {
      if (line_part(got, part) == line_part(want, part)) continue;
      if (!rc || !takes_alone(before, want, part)) refused |= part;
    }
    if (refused == 0) refused = LINE_ALL;
    // A refused request leaves the format as it was, not half changed.
    {
      std::lock_guard<std::mutex> g(termios_mu_);
      (void)::tcsetattr(fd_, TCSANOW, &before);
    }
    PortFailure n;
    n.kind = PortFailureKind::OTHER;
    n.path = path_;
    n.reason = "the device does not take " + describe_line_parts(want, refused) + " (it keeps " +
               short_line_form(line_parts_now()) + ")";
    note_port_failure(n);
    return port_error(std::errc::invalid_argument);
  }

  std::error_code set_outputs(ModemLines lines) override {
    int on = 0, off = 0;
    (lines.has(ModemLine::DTR) ? on : off) |= TIOCM_DTR;
    (lines.has(ModemLine::RTS) ? on : off) |= TIOCM_RTS;
    // A pseudo-terminal has no modem lines: the request changes nothing there.
    if (::ioctl(fd_, TIOCMBIS, &on) != 0 && errno != EINVAL && errno != ENOTTY)
      return os_error(errno);
    if (::ioctl(fd_, TIOCMBIC, &off) != 0 && errno != EINVAL && errno != ENOTTY)
      return os_error(errno);
    return {};
  }

  std::error_code set_flow(Flow flow) override {
    cts_handshake_ = flow == Flow::RTS_CTS;
    // The device is set again only when its flow control changes.
    {
      std::lock_guard<std::mutex> g(termios_mu_);
      if (flow_set_ && flow == flow_) return {};
    }
    const std::error_code rc = change([&](termios& t) {
      t.c_cflag &= ~static_cast<tcflag_t>(CRTSCTS);
      if (flow == Flow::RTS_CTS) t.c_cflag |= CRTSCTS;
      t.c_iflag &= ~static_cast<tcflag_t>(IXON | IXOFF | IXANY);
      if (flow == Flow::XON_XOFF) t.c_iflag |= IXON | IXOFF;
      t.c_cc[VSTART] = 0x11;
      t.c_cc[VSTOP] = 0x13;
    });
    if (!rc) {
      std::lock_guard<std::mutex> g(termios_mu_);
      flow_ = flow;
      flow_set_ = true;
    }
    return rc;
  }

  PortStatus status() override {
    PortStatus s;
    int lines = 0;
    s.waiting_for_cts =
        cts_handshake_ && ::ioctl(fd_, TIOCMGET, &lines) == 0 && !(lines & TIOCM_CTS);
    s.queue_full = stalled_;
    s.gone = gone_;
    return s;
  }

  std::error_code set_break(bool on) override {
    // A pseudo-terminal has no line to break: the request changes nothing there.
    if (::ioctl(fd_, on ? TIOCSBRK : TIOCCBRK) != 0 && errno != EINVAL && errno != ENOTTY)
      return os_error(errno);
    return {};
  }

  PortResult<ModemLines> modem_inputs() override {
    int bits = 0;
    if (::ioctl(fd_, TIOCMGET, &bits) != 0) return {{}, port_error(std::errc::not_supported)};
    const ModemLines lines = ModemLines{}
                                 .with(ModemLine::CTS, bits & TIOCM_CTS)
                                 .with(ModemLine::DSR, bits & TIOCM_DSR)
                                 .with(ModemLine::RI, bits & TIOCM_RI)
                                 .with(ModemLine::DCD, bits & TIOCM_CD);
    return {lines, {}};
  }

  std::error_code wait_modem_change(Millis timeout) override {
    // Lines that cannot be read (a pseudo-terminal) are not watched: the caller
    // waits for the device's going instead.
    int bits = 0;
    if (::ioctl(fd_, TIOCMGET, &bits) != 0) return port_error(std::errc::not_supported);
    LineChangeWatch* watch;
    {
      std::lock_guard<std::mutex> g(line_watch_mu_);
      if (!line_watch_) line_watch_ = std::make_unique<LineChangeWatch>(fd_);
      watch = line_watch_.get();
    }
    const int stops[2] = {shut_fd_, self_wake_fd()};
    const std::error_code ec = watch->wait(timeout, stops);
    return shut_ ? std::error_code{} : ec;
  }

  std::string device_path() const override { return path_; }
  bool may_return() const override { return may_return_; }
  std::string way_in() const override { return way_in_; }

  std::error_code set_rs485(const Rs485Mode& mode) override {
    return set_rs485_mode(fd_, path_, mode);
  }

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
  std::size_t take_received(std::span<std::uint8_t> buf, bool read_device) {
    std::lock_guard<std::mutex> g(rx_mu_);
    if (read_device) fill_queue_locked();
    if (rx_head_ == rx_tail_) return 0;
    const std::size_t k = std::min(buf.size(), rx_tail_ - rx_head_);
    std::memcpy(buf.data(), rx_.data() + rx_head_, k);
    rx_head_ += k;
    if (rx_head_ != rx_tail_) {
      const std::uint64_t one = 1;
      (void)!::write(left_fd_, &one, sizeof one);  // for a thread that waits for input
    }
    return k;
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
      gone_errno_ = r == 0 ? EIO : errno;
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
  std::error_code change(F edit) {
    std::lock_guard<std::mutex> g(termios_mu_);
    termios t{};
    if (::tcgetattr(fd_, &t) != 0) return os_error(errno);
    edit(t);
    return ::tcsetattr(fd_, TCSANOW, &t) == 0 ? std::error_code{} : os_error(errno);
  }

  // The error a read of the gone device reports: the system's, as the device went.
  std::error_code gone_error() const { return os_error(gone_errno_.load()); }

  static long wait_ms(Millis timeout) { return limit_ms(timeout); }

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
  std::atomic<int> gone_errno_{EIO};  // why the device went
  std::atomic<bool> stalled_{false};
  std::atomic<bool> cts_handshake_{false};
  std::mutex termios_mu_;
  Flow flow_ = Flow::NONE;  // the flow control last applied (termios_mu_)
  bool flow_set_ = false;
  std::mutex rx_mu_;
  std::array<std::uint8_t, 4096> rx_{};
  std::size_t rx_head_ = 0, rx_tail_ = 0;
  std::atomic<bool> kernel_drained_{false};
  std::atomic<int> readers_{0};  // threads inside read_some
  // Started by the first wait for the modem lines' change, on a device whose
  // lines can be read.
  std::mutex line_watch_mu_;
  std::unique_ptr<LineChangeWatch> line_watch_;
};

}  // namespace

std::unique_ptr<Port> make_linux_port(int fd, int shut_fd, std::string path, bool may_return,
                                      std::string way_in, const termios* found) {
  auto port =
      std::make_unique<LinuxPort>(fd, shut_fd, std::move(path), may_return, std::move(way_in));
  if (found != nullptr) port->keep_found_settings(*found);
  return port;
}
