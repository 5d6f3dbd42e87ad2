/*
 * Builds a pluggable serial device out of two child processes. holder_ keeps a private mount
 * namespace alive; socat_ runs inside it and joins a pseudo-terminal to a Unix socket, whose other
 * end is far_. The constructor must succeed before plug(), and plug() before send() or receive(),
 * which work on far_ alone. unplug() resets far_ and socat_, while device_ stays for the next
 * plug() to compare.
 */
#include "platform/testing/socat_link.hpp"

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <sys/socket.h>
#include <sys/un.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cctype>
#include <cerrno>
#include <chrono>
#include <climits>
#include <cstring>
#include <thread>
#include <vector>

namespace {

using Clock = std::chrono::steady_clock;

pid_t spawn(const std::vector<std::string>& argv) {
  std::vector<char*> args;
  args.reserve(argv.size() + 1);
  for (const auto& a : argv) args.push_back(const_cast<char*>(a.c_str()));
  args.push_back(nullptr);
  const pid_t pid = ::fork();
  if (pid == 0) {
    const int null = ::open("/dev/null", O_RDWR);
    ::dup2(null, 0);
    ::dup2(null, 1);
    ::dup2(null, 2);
    ::execvp(args[0], args.data());
    ::_exit(127);
  }
  return pid;
}

// Signals the child and reaps it, waiting without a limit. The guard matters because kill with 0
// or a negative pid addresses groups of processes; resetting to -1 makes a second call do nothing.
void end(pid_t* pid, int sig) {
  if (*pid <= 0) return;
  ::kill(*pid, sig);
  int status;
  while (::waitpid(*pid, &status, 0) < 0 && errno == EINTR) {
  }
  *pid = -1;
}

bool exists(const std::string& path) {
  return ::access(path.c_str(), F_OK) == 0;
}

// Polls pred every 20 ms for up to ms; returns its last answer.
template <class F>
bool wait_until(F pred, int ms) {
  const auto stop = Clock::now() + std::chrono::milliseconds(ms);
  for (;;) {
    if (pred()) return true;
    if (Clock::now() > stop) return false;
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
  }
}

}  // namespace

SocatLink::SocatLink(const std::string& dir) : dir_(dir) {
  const std::string ready = dir_ + "/ns-ready";
  // unshare and sh each replace themselves by the next program, so holder_ is the pid of the sleep
  // that keeps the namespace. The ready file is made only after both mounts worked.
  holder_ = spawn({"unshare", "--mount", "--propagation", "private", "sh", "-c",
                   "mount -t devpts -o newinstance,ptmxmode=0666 devpts /dev/pts && "
                   "mount --bind /dev/pts/ptmx /dev/ptmx && : > '" +
                       ready + "' && exec sleep 100000"});
  if (holder_ <= 0) return;
  if (!wait_until([&] { return exists(ready); }, 5000)) end(&holder_, SIGKILL);
}

SocatLink::~SocatLink() {
  unplug();
  end(&holder_, SIGKILL);
}

std::string SocatLink::command_prefix() const {
  // Entering a mount namespace moves to its root; the command starts in dir.
  return "nsenter -t " + std::to_string(holder_) + " -m --wd='" + dir_ + "' ";
}

bool SocatLink::plug() {
  // A try that fails after socat has started leaves socat_ set, so unplug() must come before the
  // next plug().
  if (!ok() || socat_ > 0) return false;
  const std::string link = dir_ + "/port", sock = dir_ + "/far.sock";
  ::unlink(sock.c_str());
  socat_ = spawn({"nsenter", "-t", std::to_string(holder_), "-m", "--wd=" + dir_, "socat",
                  "pty,rawer,link=" + link, "UNIX-LISTEN:" + sock});
  if (socat_ <= 0) return false;
  if (!wait_until([&] { return exists(sock); }, 5000)) return false;
  sockaddr_un addr{};
  addr.sun_family = AF_UNIX;
  std::strncpy(addr.sun_path, sock.c_str(), sizeof addr.sun_path - 1);
  // A fresh socket for each try: one whose connect failed is not tried again.
  const bool connected = wait_until(
      [&] {
        if (far_ >= 0) ::close(far_);
        far_ = ::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
        return ::connect(far_, reinterpret_cast<sockaddr*>(&addr), sizeof addr) == 0;
      },
      5000);
  if (!connected) return false;
  char target[PATH_MAX];
  const ssize_t n = ::readlink(link.c_str(), target, sizeof target - 1);
  if (n <= 0) return false;
  const std::string now(target, static_cast<std::size_t>(n));
  // The first plug has nothing to compare with. /dev/pts/0 followed by /dev/pts/1 gives false, and
  // the later name is what the next plug is held against.
  const bool same = device_.empty() || device_ == now;
  device_ = now;
  return same;
}

void SocatLink::unplug() {
  if (far_ >= 0) ::close(far_);
  far_ = -1;
  end(&socat_, SIGTERM);
}

bool SocatLink::send(const std::string& text) {
  std::size_t at = 0;
  while (at < text.size()) {
    // With MSG_NOSIGNAL a closed far end gives an error here instead of raising SIGPIPE.
    const ssize_t w = ::send(far_, text.data() + at, text.size() - at, MSG_NOSIGNAL);
    if (w < 0 && errno == EINTR) continue;
    if (w <= 0) return false;
    at += static_cast<std::size_t>(w);
  }
  return true;
}

std::string SocatLink::receive(int ms, std::size_t at_least) {
  std::string got;
  const auto stop = Clock::now() + std::chrono::milliseconds(ms);
  while (got.size() < at_least) {
    const auto left =
        std::chrono::duration_cast<std::chrono::milliseconds>(stop - Clock::now()).count();
    if (left <= 0) break;
    pollfd p{far_, POLLIN, 0};
    // A time-out or an interrupted poll goes back to work out the time left, so the total stays
    // near ms.
    if (::poll(&p, 1, static_cast<int>(left)) <= 0) continue;
    char buf[4096];
    const ssize_t r = ::recv(far_, buf, sizeof buf, 0);
    if (r <= 0) break;
    got.append(buf, static_cast<std::size_t>(r));
  }
  return got;
}
