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
#include <string>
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

// The COM status bit of a transmitter held by a low DCD under DCD handshake.
constexpr UCHAR COMSTATUS_TX_WAITING_DCD = 0x04;
// How long a setting waits for the server to take up the COM-PORT-OPTION.
constexpr long OPTION_TIMEOUT_MS = 2000;
// The transmit queue: bytes count as written once they are in it.
constexpr std::size_t TX_QUEUE_MAX = 64 * 1024;
constexpr std::size_t RX_CHUNK = 64 * 1024;
constexpr long HOLD_SLICE_MS = 50;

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
// setting's error (see DosQPortFailure).
void note_net_failure(const std::string& name, const std::string& why) {
  PortFailureNote note;
  note.kind = PORT_FAILURE_OTHER;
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

  USHORT read_some(UCHAR* buf, std::size_t n, long timeout_ms, std::size_t* got) override {
    *got = 0;
    const auto start = Clock::now();
    {
      std::lock_guard<std::mutex> g(mu_);
      ++data_readers_;
    }
    const USHORT rc = read_counted(buf, n, timeout_ms, start, got);
    std::lock_guard<std::mutex> g(mu_);
    --data_readers_;
    // Data left taken in (a command's read) is not announced by the socket again:
    // a thread waiting for input is told.
    if (link_.data_waiting() > 0) signal_eventfd(left_fd_);
    return rc;
  }

  bool wait_input(long timeout_ms) override {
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

  USHORT write_some(const UCHAR* buf, std::size_t n, long timeout_ms, std::size_t* put) override {
    *put = 0;
    const auto start = Clock::now();
    for (;;) {
      if (shut_ || stop_requested_here()) return NO_ERROR;
      {
        std::lock_guard<std::mutex> g(mu_);
        flush_locked();
        if (gone_) return ERROR_WRITE_FAULT;
        const std::size_t queued = link_.outgoing().size();
        if (!link_.held() && queued < TX_QUEUE_MAX) {
          const std::size_t k = std::min(n, TX_QUEUE_MAX - queued);
          link_.put_data(buf, k);
          flush_locked();
          *put = k;
          stalled_ = false;
          return NO_ERROR;
        }
      }
      const long left = remaining(start, timeout_ms);
      if (left == 0) {
        if (timeout_ms != 0) stalled_ = true;
        return NO_ERROR;
      }
      // While the server holds us, a resume comes through the reader; the wait
      // is cut into short slices to see it.
      if (link_held())
        wait_for(-1, 0, left < 0 ? HOLD_SLICE_MS : std::min(left, HOLD_SLICE_MS));
      else
        wait_for(sock_, POLLOUT, left);
    }
  }

  USHORT set_bit_rate(ULONG bps) override {
    if (bps == 0) return ERROR_INVALID_PARAMETER;
    // SET-BAUDRATE carries the rate in four bytes, most significant first.
    const std::vector<UCHAR> rate = {
        static_cast<UCHAR>(bps >> 24), static_cast<UCHAR>((bps >> 16) & 0xFF),
        static_cast<UCHAR>((bps >> 8) & 0xFF), static_cast<UCHAR>(bps & 0xFF)};
    return ask({{CPO_SET_BAUDRATE, rate}}, ERROR_INVALID_PARAMETER);
  }

  USHORT set_line(const LINECONTROL& line) override {
    const UCHAR stop = line.bStopBits == 2   ? CPO_STOP_TWO
                       : line.bStopBits == 1 ? CPO_STOP_ONE_AND_HALF
                                             : CPO_STOP_ONE;
    return ask({{CPO_SET_DATASIZE, {line.bDataBits}},
                {CPO_SET_PARITY, {static_cast<UCHAR>(CPO_PARITY_NONE + line.bParity)}},
                {CPO_SET_STOPSIZE, {stop}}},
               ERROR_INVALID_PARAMETER);
  }

  USHORT set_modem(const MODEMSTATUS& modem, USHORT* com_error) override {
    *com_error = 0;
    std::vector<Ask> asks;
    if (modem.fbModemOn & 0x01) asks.push_back({CPO_SET_CONTROL, {CPO_DTR_ON}});
    if (!(modem.fbModemOff & 0x01)) asks.push_back({CPO_SET_CONTROL, {CPO_DTR_OFF}});
    if (modem.fbModemOn & 0x02) asks.push_back({CPO_SET_CONTROL, {CPO_RTS_ON}});
    if (!(modem.fbModemOff & 0x02)) asks.push_back({CPO_SET_CONTROL, {CPO_RTS_OFF}});
    return ask(asks, ERROR_GEN_FAILURE);
  }

  USHORT set_dcb(const DCBINFO& dcb) override {
    cts_handshake_ = (dcb.fbCtlHndShake & MODE_CTS_HANDSHAKE) != 0;
    dcd_handshake_ = (dcb.fbCtlHndShake & MODE_DCD_HANDSHAKE) != 0;
    // Protocols send a new block twice per data block only to change the
    // time-out; the server is asked again only when the flow control changes.
    const bool hardware =
        (dcb.fbCtlHndShake & MODE_CTS_HANDSHAKE) || (dcb.fbFlowReplace & MODE_RTS_HANDSHAKE);
    const bool xon_out = (dcb.fbFlowReplace & MODE_AUTO_TRANSMIT) != 0;
    const bool xon_in = (dcb.fbFlowReplace & MODE_AUTO_RECEIVE) != 0;
    const UCHAR both = hardware ? CPO_FLOW_HARDWARE : xon_out ? CPO_FLOW_XON_XOFF : CPO_FLOW_NONE;
    std::vector<Ask> asks = {{CPO_SET_CONTROL, {both}}};
    if (!hardware && xon_in != xon_out)
      asks.push_back(
          {CPO_SET_CONTROL, {xon_in ? CPO_INBOUND_FLOW_XON_XOFF : CPO_INBOUND_FLOW_NONE}});
    const int flow = both * 32 + (xon_in ? 1 : 0);
    if (flow == flow_set_) return NO_ERROR;
    const USHORT rc = ask(asks, ERROR_INVALID_PARAMETER);
    if (rc == NO_ERROR) flow_set_ = flow;
    return rc;
  }

  USHORT get_status(UCHAR* status) override {
    UCHAR s = 0;
    {
      std::lock_guard<std::mutex> g(mu_);
      if (link_.modem_known()) {
        if (cts_handshake_ && !(link_.modem_state() & CPO_MODEM_CTS)) s |= COMSTATUS_TX_WAITING_CTS;
        if (dcd_handshake_ && !(link_.modem_state() & CPO_MODEM_DCD)) s |= COMSTATUS_TX_WAITING_DCD;
      }
      if (gone_) s |= COMSTATUS_DEVICE_GONE;
    }
    if (stalled_) s |= COMSTATUS_TX_QUEUE_FULL;
    *status = s;
    return NO_ERROR;
  }

  USHORT set_break(bool on) override {
    if (link_.kind() == ComPortLink::Kind::RAW_TCP) return ERROR_NOT_SUPPORTED;
    // A break is over in a moment, and servers report its state loosely (ser2net
    // on a pseudo-terminal answers the break's end with "on"): any answer is
    // taken, so none is waited for, and a server that never answers holds up
    // no key.
    return ask({{CPO_SET_CONTROL, {on ? CPO_BREAK_ON : CPO_BREAK_OFF}}}, NO_ERROR, 0);
  }

  USHORT get_modem_input(UCHAR* lines) override {
    *lines = 0;
    if (link_.kind() == ComPortLink::Kind::RAW_TCP) return ERROR_NOT_SUPPORTED;
    std::lock_guard<std::mutex> g(mu_);
    // The low four bits of a modem state are the changes since the last one.
    if (link_.modem_known()) *lines = link_.modem_state() & 0xF0;
    return NO_ERROR;
  }

  USHORT wait_modem_change(long timeout_ms) override {
    if (link_.kind() == ComPortLink::Kind::RAW_TCP) return ERROR_NOT_SUPPORTED;
    // The lines come by the server's notices, which the port's reader takes in
    // (pump_locked); this thread only waits to be told.
    pollfd fds[3] = {{shut_fd_, POLLIN, 0}, {self_wake_fd(), POLLIN, 0}, {modem_fd_, POLLIN, 0}};
    const int n = ::poll(fds, 3, timeout_ms < 0 ? -1 : static_cast<int>(timeout_ms));
    if (shut_) return NO_ERROR;
    if (n <= 0 || fds[2].revents == 0 || stop_requested_here()) return ERROR_SEM_TIMEOUT;
    drain_eventfd(modem_fd_);
    return NO_ERROR;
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
  USHORT read_counted(UCHAR* buf, std::size_t n, long timeout_ms, Clock::time_point start,
                      std::size_t* got) {
    for (;;) {
      if (shut_ || stop_requested_here()) return NO_ERROR;
      bool gone;
      {
        std::lock_guard<std::mutex> g(mu_);
        if (link_.data_waiting() == 0) pump_locked();
        if (link_.data_waiting() > 0) {
          *got = link_.take_data(buf, n);
          return NO_ERROR;
        }
        gone = gone_;
        if (remaining(start, timeout_ms) == 0) return gone ? ERROR_READ_FAULT : NO_ERROR;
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
      lose_locked(std::strerror(errno));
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
      lose_locked(w < 0 ? std::strerror(errno) : "the connection broke");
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
  USHORT ask(const std::vector<Ask>& asks, USHORT refused, long answer_ms = NET_ANSWER_TIMEOUT_MS) {
    if (link_.kind() == ComPortLink::Kind::RAW_TCP || asks.empty()) return NO_ERROR;
    std::lock_guard<std::mutex> one_at_a_time(ask_mu_);
    await([&] { return link_.com_port() != ComPortLink::Option::ASKED; }, OPTION_TIMEOUT_MS);
    {
      std::lock_guard<std::mutex> g(mu_);
      if (gone_) return lost_failure_locked();
      if (link_.com_port() == ComPortLink::Option::ASKED) {
        note_net_failure(name_, "the server did not answer the COM-PORT-OPTION within " +
                                    std::to_string(OPTION_TIMEOUT_MS / 1000) + " s");
        return ERROR_GEN_FAILURE;
      }
      if (link_.com_port() == ComPortLink::Option::REFUSED) {
        note_net_failure(name_,
                         "the server refuses the COM-PORT-OPTION (for raw bytes, name the port "
                         "tcp://)");
        return ERROR_GEN_FAILURE;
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
        return refused;
      }
    }
    return NO_ERROR;
  }

  USHORT lost_failure_locked() {
    note_net_failure(name_, "the connection was lost: " + lost_why_);
    return ERROR_GEN_FAILURE;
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
  std::atomic<bool> dcd_handshake_{false};
  std::atomic<int> flow_set_{-1};  // the flow control the server last took
};

}  // namespace

std::unique_ptr<Port> open_net_port(const char* name, USHORT* error) {
  std::string unix_path;
  if (parse_unix_name(name, &unix_path)) {
    int err = 0;
    std::string why;
    const int sock = connect_unix(unix_path, &err, &why);
    if (sock < 0) {
      note_net_failure(name, why);
      // A socket not made yet or left by a server that ended is a server not
      // there yet (--wait, the reconnect); any other failure is final.
      const bool later = err == ENOENT || err == ECONNREFUSED || err == EAGAIN;
      *error = later                           ? ERROR_OPEN_FAILED
               : err == EACCES || err == EPERM ? ERROR_ACCESS_DENIED
               : err == ENAMETOOLONG           ? ERROR_FILENAME_EXCED_RANGE
                                               : ERROR_GEN_FAILURE;
      return nullptr;
    }
    return std::make_unique<NetPort>(sock, ComPortLink::Kind::RAW_TCP, name);
  }
  NetName where;
  if (!parse_net_name(name, &where)) {
    note_net_failure(name, "not a network port name");
    *error = ERROR_FILE_NOT_FOUND;
    return nullptr;
  }
  int err = 0;
  std::string why;
  const int sock = connect_to(where, NET_CONNECT_TIMEOUT_MS, &err, &why);
  if (sock < 0) {
    note_net_failure(name, why);
    *error = err == 0 ? ERROR_FILE_NOT_FOUND : ERROR_OPEN_FAILED;
    return nullptr;
  }
  return std::make_unique<NetPort>(sock, where.kind, name);
}
