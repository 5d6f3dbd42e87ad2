#include "platform/net/net_connect.hpp"

#include <netdb.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <poll.h>
#include <sys/eventfd.h>
#include <sys/socket.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <chrono>
#include <cstdint>
#include <cstring>
#include <memory>
#include <mutex>
#include <string>
#include <system_error>
#include <thread>

#include "platform/seam/thread_state.hpp"

namespace {

using Clock = std::chrono::steady_clock;

std::atomic<NameLookup> name_lookup{&::getaddrinfo};

// One lookup, shared by the caller and the thread that makes it: a caller that
// stops waiting leaves the result to be freed by whichever of them is last.
struct PendingLookup {
  std::mutex mu;
  bool done = false;
  int gai = EAI_AGAIN;
  addrinfo* found = nullptr;
  const int fd = ::eventfd(0, EFD_CLOEXEC | EFD_NONBLOCK);
  ~PendingLookup() {
    if (found) ::freeaddrinfo(found);
    if (fd >= 0) ::close(fd);
  }
};

long remaining(Clock::time_point start, long timeout_ms) {
  const auto spent =
      std::chrono::duration_cast<std::chrono::milliseconds>(Clock::now() - start).count();
  return spent >= timeout_ms ? 0 : timeout_ms - static_cast<long>(spent);
}

// getaddrinfo cannot be cut short: it runs on a thread of its own, and the
// caller waits for it at most until the deadline (or its own stop request).
// Returns getaddrinfo's result, EAI_AGAIN with *timed_out set when it took too
// long; on success *found is the caller's to free.
int bounded_lookup(const NetName& where, Clock::time_point start, long timeout_ms, addrinfo** found,
                   bool* timed_out) {
  *timed_out = false;
  auto pending = std::make_shared<PendingLookup>();
  if (pending->fd < 0) return EAI_SYSTEM;
  const NameLookup lookup = name_lookup;
  try {
    std::thread([pending, lookup, host = where.host, port = where.port] {
      addrinfo hints{};
      hints.ai_family = AF_UNSPEC;
      hints.ai_socktype = SOCK_STREAM;
      addrinfo* result = nullptr;
      const int gai = lookup(host.c_str(), port.c_str(), &hints, &result);
      std::lock_guard<std::mutex> g(pending->mu);
      pending->gai = gai;
      pending->found = gai == 0 ? result : nullptr;
      pending->done = true;
      const std::uint64_t one = 1;
      (void)!::write(pending->fd, &one, sizeof one);
    }).detach();
  } catch (const std::system_error&) {
    return EAI_SYSTEM;
  }
  for (;;) {
    {
      std::lock_guard<std::mutex> g(pending->mu);
      if (pending->done) {
        *found = pending->found;
        pending->found = nullptr;
        return pending->gai;
      }
    }
    const long left = remaining(start, timeout_ms);
    if (left == 0 || stop_requested_here()) {
      *timed_out = true;
      return EAI_AGAIN;
    }
    pollfd fds[2] = {{pending->fd, POLLIN, 0}, {self_wake_fd(), POLLIN, 0}};
    (void)::poll(fds, 2, static_cast<int>(left));
  }
}

// Waits for a non-blocking connect; returns 0 or the errno that ended it.
int finish_connect(int sock, Clock::time_point start, long timeout_ms) {
  for (;;) {
    const long left = remaining(start, timeout_ms);
    if (left == 0 || stop_requested_here()) return ETIMEDOUT;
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

void set_name_lookup(NameLookup lookup) {
  name_lookup = lookup ? lookup : &::getaddrinfo;
}

int connect_to(const NetName& where, long timeout_ms, int* err, std::string* why) {
  const auto start = Clock::now();
  addrinfo* found = nullptr;
  bool timed_out = false;
  const int gai = bounded_lookup(where, start, timeout_ms, &found, &timed_out);
  if (timed_out) {
    *why = "the name lookup took longer than " + std::to_string(timeout_ms / 1000) + " s";
    *err = ETIMEDOUT;
    return -1;
  }
  if (gai != 0) {
    *why = ::gai_strerror(gai);
    *err = 0;
    return -1;
  }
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
    *why = std::generic_category().message(*err);
    return -1;
  }
  tune_socket(sock);
  return sock;
}
