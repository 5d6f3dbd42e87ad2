#include "platform/net/net_port.hpp"

#include <netinet/in.h>
#include <netinet/tcp.h>
#include <poll.h>
#include <sys/eventfd.h>
#include <sys/socket.h>
#include <unistd.h>

#include <array>
#include <atomic>
#include <cerrno>
#include <chrono>
#include <cstring>
#include <mutex>
#include <optional>
#include <string>
#include <system_error>
#include <utility>
#include <vector>

#include "platform/net/net_connect.hpp"
#include "platform/net/unix_socket.hpp"
#include "platform/seam/port_schemes.hpp"
#include "platform/seam/thread_state.hpp"
#include "ports/com_port_link.hpp"
#include "ports/net_name.hpp"
#include "ports/rfc2217_codes.hpp"

namespace {

using Clock = std::chrono::steady_clock;

// How long a setting waits for the server to take up the COM-PORT-OPTION.
constexpr long OPTION_TIMEOUT_MS = 2000;
// The transmit queue: bytes count as written once they are in it.
constexpr std::size_t TX_QUEUE_MAX = 64 * 1024;
constexpr std::size_t RX_CHUNK = 64 * 1024;
constexpr long HOLD_SLICE_MS = 50;

long as_ms(Millis timeout) {
  return limit_ms(timeout);
}

long remaining(Clock::time_point start, long timeout_ms) {
  if (timeout_ms < 0) return -1;
  const auto spent =
      std::chrono::duration_cast<std::chrono::milliseconds>(Clock::now() - start).count();
  return spent >= timeout_ms ? 0 : timeout_ms - static_cast<long>(spent);
}

void drain_eventfd(int fd) {
  std::uint64_t v;
  (void)!::read(fd, &v, sizeof v);
}

void signal_eventfd(int fd) {
  const std::uint64_t one = 1;
  (void)!::write(fd, &one, sizeof one);
}

struct Ask {
  UCHAR command;
  std::vector<UCHAR> value;
};

// Why a setting or the connection failed, in words, for the line after the
// setting's error (see port_failure).
void note_net_failure(const std::string& name, const std::string& why,
                      PortFailureKind kind = PortFailureKind::OTHER) {
  PortFailure note;
  note.kind = kind;
  note.path = name;
  note.reason = why;
  note_port_failure(note);
}

// What a COM-PORT-OPTION request sets, for a refusal's words.
const char* setting_name(UCHAR command) {
  switch (command) {
    case CPO_SET_BAUDRATE:
      return "bit rate";
    case CPO_SET_DATASIZE:
      return "data bits";
    case CPO_SET_PARITY:
      return "parity";
    case CPO_SET_STOPSIZE:
      return "stop bits";
    default:
      return "control";
  }
}

std::string refusal_text(const Ask& a, const std::vector<UCHAR>& answer) {
  if (answer.size() != a.value.size())
    return std::string("the server's answer to the ") + setting_name(a.command) + " has " +
           std::to_string(answer.size()) + " bytes, not " + std::to_string(a.value.size());
  if (a.command == CPO_SET_BAUDRATE) {
    unsigned long rate = 0;
    for (UCHAR b : answer) rate = rate << 8 | b;
    return "the server set " + std::to_string(rate) + " bit/s";
  }
  return std::string("the server set the ") + setting_name(a.command) + " to " +
         std::to_string(answer.empty() ? 0 : answer[0]) + ", not " +
         std::to_string(a.value.empty() ? 0 : a.value[0]);
}

class NetPort final : public Port {
 public:
  NetPort(int sock, ComPortLink::Kind kind, std::string name)
      : name_(std::move(name)),
        sock_(sock),
        shut_fd_(::eventfd(0, EFD_CLOEXEC | EFD_NONBLOCK)),
        answer_fd_(::eventfd(0, EFD_CLOEXEC | EFD_NONBLOCK)),
        modem_fd_(::eventfd(0, EFD_CLOEXEC | EFD_NONBLOCK)),
        left_fd_(::eventfd(0, EFD_CLOEXEC | EFD_NONBLOCK)),
        link_(kind) {
    std::lock_guard<std::mutex> g(mu_);
    link_.start();
    flush_locked();
  }
  ~NetPort() override {
    ::close(sock_);
    ::close(shut_fd_);
    ::close(answer_fd_);
    ::close(modem_fd_);
    ::close(left_fd_);
  }

  IoResult read_some(std::span<std::uint8_t> buf, Millis timeout) override {
    const long timeout_ms = as_ms(timeout);
    const auto start = Clock::now();
    {
      std::lock_guard<std::mutex> g(mu_);
      ++data_readers_;
    }
    const IoResult r = read_counted(buf, timeout_ms, start);
    std::lock_guard<std::mutex> g(mu_);
    --data_readers_;
    // Data left taken in (a command's read) is not announced by the socket again:
    // a thread waiting for input is told.
    if (link_.data_waiting() > 0) signal_eventfd(left_fd_);
    return r;
  }

  bool wait_input(Millis timeout) override {
    const long timeout_ms = as_ms(timeout);
    const auto start = Clock::now();
    for (;;) {
      if (shut_ || stop_requested_here()) return false;
      bool pump;
      {
        std::lock_guard<std::mutex> g(mu_);
        if (link_.data_waiting() > 0 || gone_) return true;  // a lost link: the read tells
        // While another thread reads (a command that holds the port), the socket
        // is that thread's: data taken in here would not wake its wait on the
        // socket, which would sleep to its time-out. This one only watches.
        pump = data_readers_ == 0;
        if (pump) {
          // What the socket has is taken in while waiting, so negotiation, notices
          // and answers are acted on; bytes that were only telnet commands leave
          // nothing to read and the wait goes on.
          pump_locked();
          if (link_.data_waiting() > 0 || gone_) return true;
        }
        if (remaining(start, timeout_ms) == 0) return false;
        if (pump) ++readers_waiting_;  // as in read_some: the socket is this thread's meanwhile
      }
      wait_for(sock_, POLLIN, remaining(start, timeout_ms), left_fd_);
      drain_eventfd(left_fd_);
      if (!pump && socket_readable()) return true;
      if (!pump) continue;
      std::lock_guard<std::mutex> g(mu_);
      --readers_waiting_;
    }
  }

  IoResult write_some(std::span<const std::uint8_t> buf, Millis timeout) override {
    const long timeout_ms = as_ms(timeout);
    const auto start = Clock::now();
    for (;;) {
      if (shut_ || stop_requested_here()) return {};
      {
        std::lock_guard<std::mutex> g(mu_);
        flush_locked();
        if (gone_) return {0, port_error(std::errc::io_error)};
        const std::size_t queued = link_.outgoing().size();
        if (!link_.held() && queued < TX_QUEUE_MAX) {
          const std::size_t k = std::min(buf.size(), TX_QUEUE_MAX - queued);
          link_.put_data(buf.data(), k);
          flush_locked();
          stalled_ = false;
          return {k, {}};
        }
      }
      const long left = remaining(start, timeout_ms);
      if (left == 0) {
        if (timeout_ms != 0) stalled_ = true;
        return {};
      }
      // While the server holds us, a resume comes through the reader; the wait
      // is cut into short slices to see it.
      if (link_held())
        wait_for(-1, 0, left < 0 ? HOLD_SLICE_MS : std::min(left, HOLD_SLICE_MS));
      else
        wait_for(sock_, POLLOUT, left);
    }
  }

  std::error_code set_bit_rate(std::uint32_t bps) override {
    if (bps == 0) return port_error(std::errc::invalid_argument);
    // SET-BAUDRATE carries the rate in four bytes, most significant first.
    const std::vector<UCHAR> rate = {
        static_cast<UCHAR>(bps >> 24), static_cast<UCHAR>((bps >> 16) & 0xFF),
        static_cast<UCHAR>((bps >> 8) & 0xFF), static_cast<UCHAR>(bps & 0xFF)};
    return ask({{CPO_SET_BAUDRATE, rate}}, std::errc::invalid_argument);
  }

  std::error_code set_format(const LineFormat& format) override {
    const UCHAR stop = format.stop_bits == StopBits::TWO ? CPO_STOP_TWO : CPO_STOP_ONE;
    const UCHAR parity = static_cast<UCHAR>(CPO_PARITY_NONE + static_cast<int>(format.parity));
    return ask({{CPO_SET_DATASIZE, {static_cast<UCHAR>(format.data_bits)}},
                {CPO_SET_PARITY, {parity}},
                {CPO_SET_STOPSIZE, {stop}}},
               std::errc::invalid_argument);
  }

  std::error_code set_outputs(ModemLines lines) override {
    // Only the lines that change are asked for (both the first time), so a
    // toggled DTR leaves RTS alone on the server.
    std::vector<Ask> asks;
    for (ModemLine l : {ModemLine::DTR, ModemLine::RTS}) {
      const bool on = lines.has(l);
      if (outputs_known_ && outputs_.has(l) == on) continue;
      const bool dtr = l == ModemLine::DTR;
      asks.push_back({CPO_SET_CONTROL,
                      {dtr ? (on ? CPO_DTR_ON : CPO_DTR_OFF) : (on ? CPO_RTS_ON : CPO_RTS_OFF)}});
    }
    const std::error_code rc = ask(asks, std::errc::io_error);
    if (!rc) {
      outputs_ = lines;
      outputs_known_ = true;
    }
    return rc;
  }

  std::error_code set_flow(Flow flow) override {
    cts_handshake_ = flow == Flow::RTS_CTS;
    // The server is asked again only when the flow control changes.
    const UCHAR both = flow == Flow::RTS_CTS    ? CPO_FLOW_HARDWARE
                       : flow == Flow::XON_XOFF ? CPO_FLOW_XON_XOFF
                                                : CPO_FLOW_NONE;
    if (both == flow_set_) return {};
    const std::error_code rc = ask({{CPO_SET_CONTROL, {both}}}, std::errc::invalid_argument);
    if (!rc) flow_set_ = both;
    return rc;
  }

  PortStatus status() override {
    PortStatus s;
    {
      std::lock_guard<std::mutex> g(mu_);
      s.waiting_for_cts =
          link_.modem_known() && cts_handshake_ && !(link_.modem_state() & CPO_MODEM_CTS);
      s.gone = gone_;
    }
    s.queue_full = stalled_;
    return s;
  }

  std::error_code set_break(bool on) override {
    if (link_.kind() == ComPortLink::Kind::RAW_TCP) return port_error(std::errc::not_supported);
    // A break is over in a moment, and servers report its state loosely (ser2net
    // on a pseudo-terminal answers the break's end with "on"): any answer is
    // taken, so none is waited for, and a server that never answers holds up
    // no key.
    return ask({{CPO_SET_CONTROL, {on ? CPO_BREAK_ON : CPO_BREAK_OFF}}}, std::nullopt, 0);
  }

  PortResult<ModemLines> modem_inputs() override {
    if (link_.kind() == ComPortLink::Kind::RAW_TCP)
      return {{}, port_error(std::errc::not_supported)};
    std::lock_guard<std::mutex> g(mu_);
    // The low four bits of a modem state are the changes since the last one.
    if (!link_.modem_known()) return {};
    const UCHAR state = link_.modem_state();
    return {ModemLines{}
                .with(ModemLine::CTS, state & CPO_MODEM_CTS)
                .with(ModemLine::DSR, state & CPO_MODEM_DSR)
                .with(ModemLine::RI, state & CPO_MODEM_RI)
                .with(ModemLine::DCD, state & CPO_MODEM_DCD),
            {}};
  }

  std::error_code wait_modem_change(Millis timeout) override {
    const long timeout_ms = as_ms(timeout);
    if (link_.kind() == ComPortLink::Kind::RAW_TCP) return port_error(std::errc::not_supported);
    // The lines come by the server's notices, which the port's reader takes in
    // (pump_locked); this thread only waits to be told.
    pollfd fds[3] = {{shut_fd_, POLLIN, 0}, {self_wake_fd(), POLLIN, 0}, {modem_fd_, POLLIN, 0}};
    const int n = ::poll(fds, 3, timeout_ms < 0 ? -1 : static_cast<int>(timeout_ms));
    if (shut_) return {};
    if (n <= 0 || fds[2].revents == 0 || stop_requested_here())
      return port_error(std::errc::timed_out);
    drain_eventfd(modem_fd_);
    return {};
  }

  bool controls_lines() const override { return link_.kind() != ComPortLink::Kind::RAW_TCP; }

  void shut() override {
    shut_ = true;
    signal_eventfd(shut_fd_);
  }

 private:
  // Room for received data: what waits for the reader never passes RX_CHUNK, so
  // a server that floods while nobody reads (a setting awaiting its answer at
  // start-up) is held back by TCP itself.
  std::size_t room_locked() const {
    const std::size_t waiting = link_.data_waiting();
    return waiting >= RX_CHUNK ? 0 : RX_CHUNK - waiting;
  }

  // read_some, counted in data_readers_.
  IoResult read_counted(std::span<std::uint8_t> buf, long timeout_ms, Clock::time_point start) {
    for (;;) {
      if (shut_ || stop_requested_here()) return {};
      bool gone;
      {
        std::lock_guard<std::mutex> g(mu_);
        if (link_.data_waiting() == 0) pump_locked();
        if (link_.data_waiting() > 0) return {link_.take_data(buf.data(), buf.size()), {}};
        gone = gone_;
        if (remaining(start, timeout_ms) == 0)
          return {0, gone ? port_error(std::errc::io_error) : std::error_code{}};
        // Until this thread reads again the socket is its to read: a setting that
        // awaits an answer leaves it alone and is told when the answer has come.
        ++readers_waiting_;
      }
      wait_for(gone ? -1 : sock_, POLLIN, remaining(start, timeout_ms));
      std::lock_guard<std::mutex> g(mu_);
      --readers_waiting_;
    }
  }

  // Whether the socket has something to read now, without taking it.
  bool socket_readable() const {
    pollfd fd = {sock_, POLLIN, 0};
    return ::poll(&fd, 1, 0) > 0;
  }

  // Reads what the socket has (never waiting, never more than there is room
  // for), feeds it to the link and sends what the link queued in reply. A closed
  // or broken connection makes the port gone, and so does a server that breaks
  // the telnet link. Tells a setting that awaits an answer when one came.
  void pump_locked() {
    if (gone_) return;
    const std::size_t room = room_locked();
    if (room == 0) return;
    rx_.resize(RX_CHUNK);
    const ssize_t r = ::recv(sock_, rx_.data(), room, MSG_DONTWAIT);
    if (r > 0) {
      // A server that leaves Nagle on holds the tail of a block until our
      // acknowledgement, which the kernel would delay; acknowledge at once.
      const int on = 1;
      (void)::setsockopt(sock_, IPPROTO_TCP, TCP_QUICKACK, &on, sizeof on);
      const unsigned seen = link_.answers_seen();
      const UCHAR modem_before = link_.modem_state();
      const bool known_before = link_.modem_known();
      link_.take_in(rx_.data(), static_cast<std::size_t>(r));
      if (link_.modem_state() != modem_before || link_.modem_known() != known_before)
        signal_eventfd(modem_fd_);
      if (link_.broken()) {
        ::shutdown(sock_, SHUT_RDWR);
        lose_locked(link_.why());
        return;
      }
      flush_locked();
      if (link_.answers_seen() != seen) signal_eventfd(answer_fd_);
    } else if (r == 0) {
      lose_locked("the server closed the connection");
    } else if (errno != EAGAIN && errno != EWOULDBLOCK && errno != EINTR) {
      lose_locked(std::generic_category().message(errno));
    }
  }

  // Sends what the link has queued, as much as the socket takes now.
  void flush_locked() {
    while (!gone_) {
      const auto out = link_.outgoing();
      if (out.empty()) return;
      const ssize_t w = ::send(sock_, out.data(), out.size(), MSG_DONTWAIT | MSG_NOSIGNAL);
      if (w > 0) {
        link_.sent(static_cast<std::size_t>(w));
        continue;
      }
      if (w < 0 && (errno == EAGAIN || errno == EWOULDBLOCK || errno == EINTR)) return;
      lose_locked(w < 0 ? std::generic_category().message(errno)
                        : std::string("the connection broke"));
    }
  }

  void lose_locked(const std::string& why) {
    if (!gone_) lost_why_ = why;
    gone_ = true;
    signal_eventfd(answer_fd_);
  }

  bool link_held() {
    std::lock_guard<std::mutex> g(mu_);
    return link_.held();
  }

  // Sends the requests, waits for their answers together and checks them; an
  // answer with another value than asked is a refusal (refused). A request left
  // unanswered for answer_ms counts as taken. Raw TCP takes all.
  // Every failure notes its reason (note_net_failure).
  std::error_code ask(const std::vector<Ask>& asks, std::optional<std::errc> refused,
                      long answer_ms = NET_ANSWER_TIMEOUT_MS) {
    if (link_.kind() == ComPortLink::Kind::RAW_TCP || asks.empty()) return {};
    std::lock_guard<std::mutex> one_at_a_time(ask_mu_);
    await([&] { return link_.com_port() != ComPortLink::Option::ASKED; }, OPTION_TIMEOUT_MS);
    {
      std::lock_guard<std::mutex> g(mu_);
      if (gone_) return lost_failure_locked();
      if (link_.com_port() == ComPortLink::Option::ASKED) {
        note_net_failure(name_, "the server did not answer the COM-PORT-OPTION within " +
                                    std::to_string(OPTION_TIMEOUT_MS / 1000) + " s");
        return port_error(std::errc::timed_out);
      }
      if (link_.com_port() == ComPortLink::Option::REFUSED) {
        note_net_failure(name_,
                         "the server refuses the COM-PORT-OPTION (for raw bytes, name the port "
                         "tcp://)");
        return port_error(std::errc::protocol_error);
      }
      for (const Ask& a : asks) link_.request(a.command, a.value);
      flush_locked();
    }
    std::vector<UCHAR> answer;
    await(
        [&] {
          for (const Ask& a : asks)
            if (!link_.answered(a.command, a.value, &answer)) return false;
          return true;
        },
        answer_ms);
    std::lock_guard<std::mutex> g(mu_);
    if (gone_) return lost_failure_locked();
    for (const Ask& a : asks) {
      if (link_.answered(a.command, a.value, &answer) && answer != a.value) {
        note_net_failure(name_, refusal_text(a, answer));
        return refused ? port_error(*refused) : std::error_code{};
      }
    }
    return {};
  }

  std::error_code lost_failure_locked() {
    note_net_failure(name_, "the connection was lost: " + lost_why_);
    return port_error(std::errc::not_connected);
  }

  // Waits until done() (called with mu_ held) holds, the time passes, the
  // connection is lost or the port shut. A reader waiting on the socket passes
  // the answers on; without one this thread reads the socket itself.
  template <class Done>
  void await(Done done, long timeout_ms) {
    const auto start = Clock::now();
    for (;;) {
      bool reader;
      {
        std::lock_guard<std::mutex> g(mu_);
        reader = readers_waiting_ > 0;
        if (!reader) pump_locked();
        if (done() || gone_) return;
      }
      const long left = remaining(start, timeout_ms);
      if (left == 0 || shut_ || stop_requested_here()) return;
      bool full;
      {
        std::lock_guard<std::mutex> g(mu_);
        full = room_locked() == 0;
      }
      // A full receive buffer waits for its reader; the socket is then not
      // watched, or the wait would spin.
      pollfd fds[4] = {{shut_fd_, POLLIN, 0},
                       {self_wake_fd(), POLLIN, 0},
                       {answer_fd_, POLLIN, 0},
                       {reader || full ? -1 : sock_, POLLIN, 0}};
      (void)::poll(fds, 4, static_cast<int>(left));
      drain_eventfd(answer_fd_);
    }
  }

  // Waits for fd (negative: only for the time), the thread's stop request, the
  // port's shutdown or, when given, the eventfd also.
  void wait_for(int fd, short events, long ms, int also = -1) {
    pollfd fds[4] = {
        {shut_fd_, POLLIN, 0}, {self_wake_fd(), POLLIN, 0}, {fd, events, 0}, {also, POLLIN, 0}};
    (void)::poll(fds, 4, ms < 0 ? -1 : static_cast<int>(ms));
  }

  const std::string name_;
  const int sock_;
  const int shut_fd_;
  const int answer_fd_;
  const int modem_fd_;  // signalled when a modem state notice changes the lines
  const int left_fd_;   // signalled when a read leaves data taken in
  std::mutex ask_mu_;   // one setting at a time
  std::mutex mu_;       // guards link_, rx_, gone_ and readers_waiting_
  ComPortLink link_;
  std::vector<UCHAR> rx_;
  bool gone_ = false;
  std::string lost_why_;
  int readers_waiting_ = 0;
  int data_readers_ = 0;  // threads inside read_some
  std::atomic<bool> shut_{false};
  std::atomic<bool> stalled_{false};
  std::atomic<bool> cts_handshake_{false};
  std::atomic<int> flow_set_{-1};  // the flow control the server last took
  ModemLines outputs_;             // DTR and RTS as the server last took them ...
  bool outputs_known_ = false;     // ... once it took them
};

}  // namespace

std::unique_ptr<Port> open_net_port(const char* name, std::error_code* error) {
  std::string unix_path;
  if (parse_unix_name(name, &unix_path)) {
    int err = 0;
    std::string why;
    const int sock = connect_unix(unix_path, &err, &why);
    if (sock < 0) {
      // A socket not made yet or left by a server that ended is a server not
      // there yet (--wait, the reconnect); any other failure is final.
      const bool later = err == ENOENT || err == ECONNREFUSED || err == EAGAIN;
      note_net_failure(name, why, later ? PortFailureKind::NO_SERVER : PortFailureKind::OTHER);
      *error = os_error(err != 0 ? err : EIO);
      return nullptr;
    }
    return std::make_unique<NetPort>(sock, ComPortLink::Kind::RAW_TCP, name);
  }
  NetName where;
  if (!parse_net_name(name, &where)) {
    note_net_failure(name, "not a network port name");
    *error = port_error(std::errc::no_such_file_or_directory);
    return nullptr;
  }
  int err = 0;
  std::string why;
  const int sock = connect_to(where, NET_CONNECT_TIMEOUT_MS, &err, &why);
  if (sock < 0) {
    // An unknown host is no such port; a host that does not answer may later.
    note_net_failure(name, why, err == 0 ? PortFailureKind::OTHER : PortFailureKind::NO_SERVER);
    *error = err == 0 ? port_error(std::errc::no_such_file_or_directory) : os_error(err);
    return nullptr;
  }
  return std::make_unique<NetPort>(sock, where.kind, name);
}
