#include "platform/net/unix_socket.hpp"

#include <strings.h>
#include <sys/socket.h>
#include <sys/un.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <system_error>

namespace {
constexpr const char* PREFIX = "unix:";
constexpr const char* URL_PREFIX = "unix://";
}  // namespace

bool parse_unix_name(const char* name, std::string* path) {
  if (::strncasecmp(name, PREFIX, std::strlen(PREFIX)) != 0) return false;
  const char* rest = name + std::strlen(PREFIX);
  // unix:///run/x.sock is the URL form of unix:/run/x.sock; unix://x names no
  // host a local socket could be on.
  if (::strncasecmp(name, URL_PREFIX, std::strlen(URL_PREFIX)) == 0) {
    rest = name + std::strlen(URL_PREFIX);
    if (*rest != '/') return false;
  }
  if (*rest == '\0') return false;
  *path = rest;
  return true;
}

int connect_unix(const std::string& path, int* err, std::string* why) {
  sockaddr_un addr{};
  addr.sun_family = AF_UNIX;
  if (path.size() >= sizeof addr.sun_path) {
    *err = ENAMETOOLONG;
    *why =
        "the socket's path is longer than " + std::to_string(sizeof addr.sun_path - 1) + " bytes";
    return -1;
  }
  std::memcpy(addr.sun_path, path.c_str(), path.size() + 1);
  const int sock = ::socket(AF_UNIX, SOCK_STREAM | SOCK_NONBLOCK | SOCK_CLOEXEC, 0);
  if (sock < 0) {
    *err = errno;
    *why = std::generic_category().message(errno);
    return -1;
  }
  // A local connect completes at once or fails; EAGAIN is a listener whose
  // backlog is full, which the reconnect tries again later like a refusal.
  if (::connect(sock, reinterpret_cast<const sockaddr*>(&addr), sizeof addr) != 0) {
    *err = errno;
    *why = std::generic_category().message(errno);
    ::close(sock);
    return -1;
  }
  *err = 0;
  return sock;
}
