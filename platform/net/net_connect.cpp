#include "platform/net/net_connect.hpp"

#include <netdb.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <cstring>

#include "platform/seam/thread_state.hpp"

namespace {

using Clock = std::chrono::steady_clock;

long remaining(Clock::time_point start, long timeout_ms) {
  const auto spent =
      std::chrono::duration_cast<std::chrono::milliseconds>(Clock::now() - start).count();
  return spent >= timeout_ms ? 0 : timeout_ms - static_cast<long>(spent);
}

// Waits for a non-blocking connect; returns 0 or the errno that ended it.
int finish_connect(int sock, Clock::time_point start, long timeout_ms) {
  for (;;) {
    const long left = remaining(start, timeout_ms);
    if (left == 0 || self_suspended()) return ETIMEDOUT;
    pollfd fds[2] = {{sock, POLLOUT, 0}, {self_wake_fd(), POLLIN, 0}};
    if (::poll(fds, 2, static_cast<int>(left)) > 0 && (fds[0].revents != 0)) break;
  }
  int err = 0;
  socklen_t len = sizeof err;
  if (::getsockopt(sock, SOL_SOCKET, SO_ERROR, &err, &len) != 0) return errno;
  return err;
}

void tune_socket(int sock) {
  const int on = 1;
  (void)::setsockopt(sock, IPPROTO_TCP, TCP_NODELAY, &on, sizeof on);
  // A server that vanishes without closing (its host lost power, a cable pulled)
  // is noticed within about half a minute rather than never.
  (void)::setsockopt(sock, SOL_SOCKET, SO_KEEPALIVE, &on, sizeof on);
  const int idle = 10, interval = 5, count = 3;
  (void)::setsockopt(sock, IPPROTO_TCP, TCP_KEEPIDLE, &idle, sizeof idle);
  (void)::setsockopt(sock, IPPROTO_TCP, TCP_KEEPINTVL, &interval, sizeof interval);
  (void)::setsockopt(sock, IPPROTO_TCP, TCP_KEEPCNT, &count, sizeof count);
}

}  // namespace

int connect_to(const NetName& where, long timeout_ms, int* err, std::string* why) {
  addrinfo hints{};
  hints.ai_family = AF_UNSPEC;
  hints.ai_socktype = SOCK_STREAM;
  addrinfo* found = nullptr;
  const int gai = ::getaddrinfo(where.host.c_str(), where.port.c_str(), &hints, &found);
  if (gai != 0) {
    *why = ::gai_strerror(gai);
    *err = 0;
    return -1;
  }
  const auto start = Clock::now();
  int sock = -1;
  *err = ECONNREFUSED;
  for (addrinfo* a = found; a && sock < 0; a = a->ai_next) {
    const int s =
        ::socket(a->ai_family, a->ai_socktype | SOCK_NONBLOCK | SOCK_CLOEXEC, a->ai_protocol);
    if (s < 0) {
      *err = errno;
      continue;
    }
    int e = ::connect(s, a->ai_addr, a->ai_addrlen) == 0 ? 0 : errno;
    if (e == EINPROGRESS) e = finish_connect(s, start, timeout_ms);
    if (e == 0) {
      sock = s;
    } else {
      *err = e;
      ::close(s);
    }
  }
  ::freeaddrinfo(found);
  if (sock < 0) {
    *why = std::strerror(*err);
    return -1;
  }
  tune_socket(sock);
  return sock;
}
