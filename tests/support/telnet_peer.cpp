/*
 * Plays the far end of a network serial port on a loopback socket. A serving thread takes one
 * client at a time and, in telnet mode, runs each received byte through a small state machine that
 * parts data from negotiations and subnegotiations; a finished COM-PORT command is recorded and
 * then answered. Test threads write through the same path as those answers and get copies of the
 * records. mu_ guards the records and conn_mu_ the descriptor, while the parser's state belongs to
 * the serving thread alone.
 */
#include "tests/support/telnet_peer.hpp"

#include <arpa/inet.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>

namespace {
constexpr unsigned char IAC = 255, DONT = 254, DO = 253, WILL = 251, SB = 250, SE = 240,
                        COM_PORT = 44;
}

TelnetPeer::TelnetPeer(Mode mode) : mode_(mode) {
  listen_fd_ = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
  // The port stays 0 from the initialisation, so the kernel picks a free one and getsockname reads
  // it back. This is done before the thread starts, so name() is valid once the constructor
  // returns and needs no lock.
  sockaddr_in a{};
  a.sin_family = AF_INET;
  a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  socklen_t len = sizeof a;
  if (::bind(listen_fd_, reinterpret_cast<sockaddr*>(&a), sizeof a) == 0 &&
      ::listen(listen_fd_, 4) == 0 &&
      ::getsockname(listen_fd_, reinterpret_cast<sockaddr*>(&a), &len) == 0)
    port_ = ntohs(a.sin_port);
  thread_ = std::thread([this] { serve(); });
}

TelnetPeer::~TelnetPeer() {
  // The flag must be set before the join, or serve() would never leave its loop. The listening
  // socket is closed last because that thread polls it.
  stop_ = true;
  thread_.join();
  drop();
  ::close(listen_fd_);
}

std::string TelnetPeer::name() const {
  return std::string(mode_ == Mode::RFC2217 ? "rfc2217" : "tcp") +
         "://127.0.0.1:" + std::to_string(port_);
}

void TelnetPeer::write_all(const std::string& bytes) {
  // The program's connect returns before this side has taken the connection.
  for (int i = 0; i < 300 && conn_ < 0 && !stop_; ++i)
    std::this_thread::sleep_for(std::chrono::milliseconds(10));
  // The connection may be dropped by the serving thread meanwhile: the descriptor
  // is used and closed under one lock.
  std::lock_guard<std::mutex> g(conn_mu_);
  const int fd = conn_;
  std::size_t done = 0;
  while (fd >= 0 && done < bytes.size()) {
    // send may take only part of the bytes, so the loop goes on from done. MSG_NOSIGNAL makes a
    // closed connection an error return instead of a SIGPIPE that would end the test program.
    const ssize_t w = ::send(fd, bytes.data() + done, bytes.size() - done, MSG_NOSIGNAL);
    if (w <= 0) return;
    done += static_cast<std::size_t>(w);
    bytes_sent += static_cast<std::size_t>(w);
  }
}

void TelnetPeer::send_data(const std::string& bytes) {
  if (mode_ == Mode::RAW_TCP) return write_all(bytes);
  std::string out;
  for (char c : bytes) {
    out += c;
    if (static_cast<unsigned char>(c) == IAC) out += c;
  }
  write_all(out);
}

void TelnetPeer::send_raw(const std::string& bytes) {
  write_all(bytes);
}

void TelnetPeer::send_command(const std::string& body) {
  std::string out = {char(IAC), char(SB), char(COM_PORT)};
  // A 0xFF in the body is doubled so that it does not read as the start of a telnet command: the
  // body 01 FF goes out as FF FA 2C 01 FF FF FF F0.
  for (char c : body) {
    out += c;
    if (static_cast<unsigned char>(c) == IAC) out += c;
  }
  out += {char(IAC), char(SE)};
  write_all(out);
}

void TelnetPeer::drop() {
  std::lock_guard<std::mutex> g(conn_mu_);
  // Taking the descriptor and leaving -1 in one step means that a drop by the test and one by
  // serve() cannot both close it.
  const int fd = conn_.exchange(-1);
  if (fd >= 0) ::close(fd);
}

std::string TelnetPeer::received(std::size_t at_least, int ms) {
  const auto until = std::chrono::steady_clock::now() + std::chrono::milliseconds(ms);
  for (;;) {
    {
      std::lock_guard<std::mutex> g(mu_);
      // With the default at_least of 0 this returns on the first turn; on a time-out the result
      // may be shorter than asked.
      if (data_.size() >= at_least || std::chrono::steady_clock::now() >= until) return data_;
    }
    std::this_thread::sleep_for(std::chrono::milliseconds(10));
  }
}

std::vector<std::string> TelnetPeer::commands() {
  std::lock_guard<std::mutex> g(mu_);
  return commands_;
}

void TelnetPeer::serve() {
  unsigned char buf[65536];
  while (!stop_) {
    const int fd = conn_;
    if (fd < 0) {
      pollfd p = {listen_fd_, POLLIN, 0};
      if (::poll(&p, 1, 20) <= 0) continue;
      const int c = ::accept4(listen_fd_, nullptr, nullptr, SOCK_CLOEXEC);
      if (c < 0) continue;
      // The last connection may have ended in the middle of a command, so the parser starts again
      // at plain data.
      state_ = 0;
      conn_ = c;
      // As ser2net does, the server asks for the option before the client offers it.
      if (mode_ == Mode::RFC2217 && !refuse_com_port && !silent)
        send_raw({char(IAC), char(DO), char(COM_PORT)});
      continue;
    }
    if (!reading) {
      std::this_thread::sleep_for(std::chrono::milliseconds(20));
      continue;
    }
    // The wait is made without the lock: held through it, the lock would be
    // taken again at once each time and a sender on another thread starve.
    pollfd p = {fd, POLLIN, 0};
    if (::poll(&p, 1, 20) <= 0) continue;
    ssize_t r;
    {
      std::lock_guard<std::mutex> g(conn_mu_);
      // Between the poll and the lock another thread may have dropped the connection, and fd would
      // then be closed or reused.
      if (conn_ != fd) continue;
      r = ::recv(fd, buf, sizeof buf, MSG_DONTWAIT);
    }
    if (r < 0 && (errno == EAGAIN || errno == EINTR)) continue;
    if (r <= 0) {
      drop();
      continue;
    }
    for (ssize_t i = 0; i < r; ++i) {
      if (mode_ == Mode::RAW_TCP) {
        std::lock_guard<std::mutex> g(mu_);
        data_ += static_cast<char>(buf[i]);
      } else {
        take(buf[i]);
      }
    }
  }
}

void TelnetPeer::take(unsigned char b) {
  switch (state_) {
    case 0:
      if (b == IAC) {
        state_ = 1;
      } else {
        std::lock_guard<std::mutex> g(mu_);
        data_ += static_cast<char>(b);
      }
      return;
    case 1:
      if (b == IAC) {
        std::lock_guard<std::mutex> g(mu_);
        data_ += static_cast<char>(b);
        state_ = 0;
      } else if (b == SB) {
        sb_.clear();
        state_ = 3;
      } else if (b >= WILL) {
        // The verbs 251 to 254 are followed by an option byte, which state 2 takes. Lower codes
        // stand alone, so they are skipped and data resumes.
        verb_ = b;
        state_ = 2;
      } else {
        state_ = 0;
      }
      return;
    case 2:
      if (verb_ == WILL && b == COM_PORT && !silent)
        send_raw({char(IAC), char(refuse_com_port ? DONT : DO), char(COM_PORT)});
      state_ = 0;
      return;
    case 3:
      if (b == IAC)
        state_ = 4;
      else
        sb_ += static_cast<char>(b);
      return;
    default:
      if (b == SE) {
        if (!sb_.empty() && static_cast<unsigned char>(sb_[0]) == COM_PORT)
          on_command(sb_.substr(1));
        state_ = 0;
      } else {
        // After an IAC inside the subnegotiation, a byte other than SE is kept as content, so a
        // doubled 0xFF is stored once.
        sb_ += static_cast<char>(b);
        state_ = 3;
      }
      return;
  }
}

void TelnetPeer::on_command(const std::string& body) {
  {
    // This lock ends before the answer is sent, so a slow write does not hold up readers of the
    // records.
    std::lock_guard<std::mutex> g(mu_);
    commands_.push_back(body);
  }
  if (body.empty()) return;
  const unsigned char code = static_cast<unsigned char>(body[0]);
  std::string answer = body;
  answer[0] = static_cast<char>(code + 100);
  if (code == 1 && short_rate_answer) answer = {char(101), 0, 0};
  if (code == 1 && rate_answer != 0) {
    const unsigned long r = static_cast<unsigned long>(rate_answer.load());
    // The rate goes out as four bytes, highest first: 9600 is 0x2580, giving 101, 0, 0, 0x25,
    // 0x80.
    answer = {char(101), char(r >> 24), char((r >> 16) & 0xFF), char((r >> 8) & 0xFF),
              char(r & 0xFF)};
  }
  if (code == 5 && body.size() > 1) {
    const unsigned char v = static_cast<unsigned char>(body[1]);
    if (v >= 7 && v <= 12 && !answer_dtr_rts) return;
    if (v >= 4 && v <= 6 && !answer_break) return;
  }
  send_command(answer);
}
