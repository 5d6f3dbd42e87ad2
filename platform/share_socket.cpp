/*
 * Listens on one UNIX or TCP socket and passes bytes between the session and its clients. Senders
 * try the socket at once and queue the rest; the thread in poll sends what is queued, reads input,
 * accepts newcomers and is the one that closes and erases clients while the object lives. The
 * mutex mu_ guards the client list and the pending events, and is released while poll sleeps. An
 * eventfd ends that sleep when a sender leaves work behind.
 */
#include "platform/share_socket.hpp"

#include <fcntl.h>
#include <netdb.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/eventfd.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <unistd.h>

#include <cerrno>
#include <cstdint>
#include <cstring>
#include <system_error>

namespace {

// The number in the text must be kept equal to SHARE_CLIENTS_MAX by hand.
constexpr const char* FULL_TEXT = "Larkpin: the session is shared with 16 clients already\r\n";

// Call it before any other system call, such as the close on a failure path, can overwrite errno.
std::string errno_text() {
  return std::generic_category().message(errno);
}

// A UNIX socket's place: a directory the user owns, so no one else can put or
// swap a socket there; an old socket nobody listens on is taken away.
int listen_unix(const std::string& path, std::string* why) {
  sockaddr_un addr{};
  addr.sun_family = AF_UNIX;
  // One byte of sun_path is kept for the terminating zero that the memcpy below copies along.
  if (path.empty() || path.size() >= sizeof addr.sun_path) {
    *why =
        path + ": the path must have 1 to " + std::to_string(sizeof addr.sun_path - 1) + " bytes";
    return -1;
  }
  // "s.sock" gives ".", "/s.sock" gives "/", and "/run/me/s.sock" gives "/run/me".
  const std::size_t slash = path.rfind('/');
  const std::string dir = slash == std::string::npos ? "."
                          : slash == 0               ? "/"
                                                     : path.substr(0, slash);
  struct stat st {};
  if (::stat(dir.c_str(), &st) != 0) {
    *why = dir + ": " + errno_text();
    return -1;
  }
  if (!S_ISDIR(st.st_mode) || st.st_uid != ::geteuid()) {
    *why = dir +
           ": not a directory of yours (the share's socket goes only where no one else can "
           "reach it)";
    return -1;
  }
  std::memcpy(addr.sun_path, path.c_str(), path.size() + 1);
  // lstat does not follow a symbolic link, so a link at the path is refused as no socket, even if
  // it points to one.
  if (::lstat(path.c_str(), &st) == 0) {
    if (!S_ISSOCK(st.st_mode)) {
      *why = path + ": exists and is no socket";
      return -1;
    }
    // A socket file outlives its listener, so only a connection tells the two apart: it succeeds
    // while someone listens, and otherwise the file is removed, since bind fails on an existing
    // path.
    const int probe = ::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
    const bool live =
        probe >= 0 && ::connect(probe, reinterpret_cast<sockaddr*>(&addr), sizeof addr) == 0;
    if (probe >= 0) ::close(probe);
    if (live) {
      *why = path + ": another session is shared there";
      return -1;
    }
    ::unlink(path.c_str());
  }
  // Non-blocking, because poll accepts in a loop that ends only when accept4 reports that nobody
  // is waiting.
  const int fd = ::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC | SOCK_NONBLOCK, 0);
  if (fd < 0) {
    *why = errno_text();
    return -1;
  }
  // Made 0600 from the start: a mode set after the bind would leave a moment
  // in which others could connect.
  const mode_t old = ::umask(0177);
  // The mask 0177 leaves 0600 of 0777. The old mask is put back before the result is looked at, so
  // failures restore it too.
  const int bound = ::bind(fd, reinterpret_cast<sockaddr*>(&addr), sizeof addr);
  ::umask(old);
  if (bound != 0 || ::listen(fd, 8) != 0) {
    *why = path + ": " + errno_text();
    ::close(fd);
    return -1;
  }
  return fd;
}

int listen_tcp(const std::string& where, std::string* why) {
  std::string host = "127.0.0.1", port = where;
  if (!where.empty() && where[0] == '[') {
    const std::size_t close = where.find("]:");
    if (close == std::string::npos) {
      *why = where + ": an IPv6 address goes in brackets before :PORT";
      return -1;
    }
    host = where.substr(1, close - 1);
    port = where.substr(close + 2);
  } else if (where.find(':') != std::string::npos) {
    host = where.substr(0, where.rfind(':'));
    port = where.substr(where.rfind(':') + 1);
  }
  // The digit and length tests come first, so stol gets at most five digits and cannot throw;
  // 70000 passes them and fails the range.
  if (port.empty() || port.find_first_not_of("0123456789") != std::string::npos ||
      port.size() > 5 || std::stol(port) < 1 || std::stol(port) > 65535) {
    *why = where + ": the port must be a number from 1 to 65535";
    return -1;
  }
  addrinfo hints{};
  hints.ai_family = AF_UNSPEC;
  hints.ai_socktype = SOCK_STREAM;
  hints.ai_flags = AI_PASSIVE | AI_NUMERICSERV;
  addrinfo* found = nullptr;
  const int gai = ::getaddrinfo(host.c_str(), port.c_str(), &hints, &found);
  if (gai != 0) {
    *why = host + ": " + ::gai_strerror(gai);
    return -1;
  }
  int fd = -1;
  // A failed bind or listen sets fd back to -1, which lets the loop try the next address. *why may
  // therefore hold an earlier address's error even when a later one succeeds.
  for (addrinfo* a = found; a && fd < 0; a = a->ai_next) {
    fd = ::socket(a->ai_family, a->ai_socktype | SOCK_CLOEXEC | SOCK_NONBLOCK, a->ai_protocol);
    if (fd < 0) continue;
    // Lets a restarted session bind the port while old connections on it are still in TIME_WAIT.
    const int on = 1;
    (void)::setsockopt(fd, SOL_SOCKET, SO_REUSEADDR, &on, sizeof on);
    if (::bind(fd, a->ai_addr, a->ai_addrlen) != 0 || ::listen(fd, 8) != 0) {
      *why = "tcp:" + where + ": " + errno_text();
      ::close(fd);
      fd = -1;
    }
  }
  ::freeaddrinfo(found);
  return fd;
}

// The result can be ignored: a write refused because the counter is full means the descriptor is
// readable already.
void wake(int fd) {
  const std::uint64_t one = 1;
  (void)!::write(fd, &one, sizeof one);
}

}  // namespace

std::unique_ptr<ShareSocket> ShareSocket::open(const std::string& spec, std::string* why) {
  std::unique_ptr<ShareSocket> s(new ShareSocket);
  if (spec.rfind("unix:", 0) == 0) {
    s->unix_path_ = spec.substr(5);
    s->listen_fd_ = listen_unix(s->unix_path_, why);
    // Without this the destructor, run by the return of null below, would unlink a path that may
    // belong to another session.
    if (s->listen_fd_ < 0) s->unix_path_.clear();  // not ours to remove
  } else if (spec.rfind("tcp:", 0) == 0) {
    s->listen_fd_ = listen_tcp(spec.substr(4), why);
  } else {
    *why = spec + ": not unix:PATH nor tcp:[HOST:]PORT";
  }
  if (s->listen_fd_ < 0) return nullptr;
  s->wake_fd_ = ::eventfd(0, EFD_CLOEXEC | EFD_NONBLOCK);
  return s;
}

// Takes no lock, so no other thread may still be using the object.
ShareSocket::~ShareSocket() {
  for (Client& c : clients_) ::close(c.fd);
  if (listen_fd_ >= 0) ::close(listen_fd_);
  if (wake_fd_ >= 0) ::close(wake_fd_);
  if (!unix_path_.empty()) ::unlink(unix_path_.c_str());
}

// The caller holds mu_. Bytes go straight out only when the queue is empty, since otherwise they
// would overtake older ones. If 600 of 1000 are taken, 400 are queued; a failed send queues all of
// them, and poll's recv finds out whether the client has gone.
void ShareSocket::queue_locked(Client& c, const unsigned char* bytes, std::size_t n) {
  if (c.dropped) return;
  if (c.queue.empty()) {
    const ssize_t w = ::send(c.fd, bytes, n, MSG_DONTWAIT | MSG_NOSIGNAL);
    if (w > 0) {
      bytes += w;
      n -= static_cast<std::size_t>(w);
    }
  }
  if (n == 0) return;
  // The limit is 262144 bytes: with 262000 queued, 144 more fit and 145 drop the client. It is
  // only marked here, because broadcast is walking clients_ and poll may be waiting on its
  // descriptor.
  if (c.queue.size() + n > SHARE_QUEUE_MAX) {
    c.dropped = true;
    pending_.push_back({ShareEvent::Kind::DROPPED, c.number, {}});
    wake(wake_fd_);
    return;
  }
  c.queue.append(reinterpret_cast<const char*>(bytes), n);
  // A poll already asleep may not be watching this client for POLLOUT; waking it makes the next
  // call build its list afresh.
  wake(wake_fd_);
}

void ShareSocket::broadcast(const unsigned char* bytes, std::size_t n) {
  std::lock_guard<std::mutex> g(mu_);
  for (Client& c : clients_) queue_locked(c, bytes, n);
}

void ShareSocket::reply(int client, const std::string& text) {
  std::lock_guard<std::mutex> g(mu_);
  for (Client& c : clients_)
    if (c.number == client)
      queue_locked(c, reinterpret_cast<const unsigned char*>(text.data()), text.size());
}

void ShareSocket::remove_path() {
  std::lock_guard<std::mutex> g(mu_);
  if (!unix_path_.empty()) ::unlink(unix_path_.c_str());
  // Emptied so that the destructor does not unlink the path again, when another session may have
  // taken it.
  unix_path_.clear();
}

// A dropped client still counts until the next poll erases it.
int ShareSocket::clients() {
  std::lock_guard<std::mutex> g(mu_);
  return static_cast<int>(clients_.size());
}

std::vector<ShareEvent> ShareSocket::poll(long timeout_ms) {
  std::vector<pollfd> fds;
  {
    std::lock_guard<std::mutex> g(mu_);
    fds.push_back({listen_fd_, POLLIN, 0});
    fds.push_back({wake_fd_, POLLIN, 0});
    for (const Client& c : clients_)
      fds.push_back({c.fd, static_cast<short>(POLLIN | (c.queue.empty() ? 0 : POLLOUT)), 0});
  }
  (void)::poll(fds.data(), fds.size(), static_cast<int>(timeout_ms));
  // One read clears any number of wakes. Senders wake while holding mu_, so what they changed is
  // visible once the lock is taken below; a wake after this read stays for the next call.
  std::uint64_t v;
  (void)!::read(wake_fd_, &v, sizeof v);
  std::lock_guard<std::mutex> g(mu_);
  std::vector<ShareEvent> events;
  events.swap(pending_);
  for (std::size_t i = 0; i < clients_.size();) {
    Client& c = clients_[i];
    // A dropped client gets no LEFT event, as its DROPPED event has just come in from pending_.
    bool gone = c.dropped;
    char buf[4096];
    // Reads until nothing is left, so one message may arrive as several INPUT events, and a
    // client's last bytes are reported before its LEFT.
    while (!gone) {
      const ssize_t r = ::recv(c.fd, buf, sizeof buf, MSG_DONTWAIT);
      if (r > 0) {
        events.push_back(
            {ShareEvent::Kind::INPUT, c.number, std::string(buf, static_cast<std::size_t>(r))});
        continue;
      }
      // Zero means the client closed its side. EINTR ends only this round; what remains is read by
      // the next poll.
      if (r == 0 || (errno != EAGAIN && errno != EWOULDBLOCK && errno != EINTR)) {
        gone = true;
        events.push_back({ShareEvent::Kind::LEFT, c.number, {}});
      }
      break;
    }
    while (!gone && !c.queue.empty()) {
      const ssize_t w = ::send(c.fd, c.queue.data(), c.queue.size(), MSG_DONTWAIT | MSG_NOSIGNAL);
      if (w <= 0) break;
      c.queue.erase(0, static_cast<std::size_t>(w));
    }
    if (gone) {
      ::close(c.fd);
      // Erasing moves the next client to index i, so i advances only when the client stays.
      clients_.erase(clients_.begin() + static_cast<std::ptrdiff_t>(i));
    } else {
      ++i;
    }
  }
  // Runs after the departures, so a place freed in this call can go to a newcomer at once.
  for (;;) {
    const int fd = ::accept4(listen_fd_, nullptr, nullptr, SOCK_NONBLOCK | SOCK_CLOEXEC);
    if (fd < 0) break;
    // Refused clients use up a number too: if the 17th is turned away as FULL, the next to come is
    // 18.
    ++joined_;
    if (clients_.size() >= static_cast<std::size_t>(SHARE_CLIENTS_MAX)) {
      (void)::send(fd, FULL_TEXT, std::strlen(FULL_TEXT), MSG_DONTWAIT | MSG_NOSIGNAL);
      ::close(fd);
      events.push_back({ShareEvent::Kind::FULL, joined_, {}});
      continue;
    }
    clients_.push_back({fd, joined_, {}});
    events.push_back({ShareEvent::Kind::JOINED, joined_, {}});
  }
  return events;
}
