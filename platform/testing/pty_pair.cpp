/*
 * Opens a raw pseudo-terminal pair and plays the far end on the master, while the program under
 * test opens the slave by name. The pair holds its own slave descriptor, so the master sees no
 * hang-up before that program arrives. After close_slave() the last remaining close shows up in
 * receive(), which then sets hung_up_. Descriptors are -1 when closed or never opened.
 */
#include "platform/testing/pty_pair.hpp"

#include <fcntl.h>
#include <poll.h>
#include <pty.h>
#include <sys/file.h>
#include <sys/ioctl.h>
#include <termios.h>
#include <unistd.h>

#include <cctype>
#include <cerrno>
#include <chrono>

PtyPair::PtyPair() {
  int m = -1, s = -1;
  char name[128];
  if (::openpty(&m, &s, name, nullptr, nullptr) != 0) return;
  // Programs the tests start (tmux, socat) must not inherit either side.
  ::fcntl(m, F_SETFD, FD_CLOEXEC);
  ::fcntl(s, F_SETFD, FD_CLOEXEC);
  // Raw mode keeps echo, line editing and newline translation from altering the bytes a test
  // compares.
  termios t{};
  if (::tcgetattr(s, &t) == 0) {
    ::cfmakeraw(&t);
    (void)::tcsetattr(s, TCSANOW, &t);
  }
  master_ = m;
  slave_keep_ = s;
  path_ = name;
}

PtyPair::~PtyPair() {
  close_master();
  if (slave_keep_ >= 0) ::close(slave_keep_);
}

std::string PtyPair::port_name() const {
  // "/dev/pts/3" becomes "PTS/3". Needs a pair that opened: substr throws on an empty path.
  std::string n = path_.substr(5);  // after "/dev/"
  for (char& c : n) c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
  return n;
}

bool PtyPair::send(const std::string& text) {
  std::size_t at = 0;
  while (at < text.size()) {
    const ssize_t w = ::write(master_, text.data() + at, text.size() - at);
    if (w < 0) {
      if (errno == EINTR) continue;
      if (errno == EAGAIN) {
        // The buffer towards the slave is full: wait up to 100 ms for room, then try again, for as
        // long as it takes the other side to read.
        pollfd p{master_, POLLOUT, 0};
        ::poll(&p, 1, 100);
        continue;
      }
      return false;
    }
    at += static_cast<std::size_t>(w);
  }
  return true;
}

std::string PtyPair::receive(int ms, std::size_t at_least) {
  std::string got;
  const auto end = std::chrono::steady_clock::now() + std::chrono::milliseconds(ms);
  // at_least is a threshold, not a cap: one read may bring up to 4096 bytes. With 0 nothing is
  // read.
  while (got.size() < at_least) {
    const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(
                          end - std::chrono::steady_clock::now())
                          .count();
    if (left <= 0) break;
    pollfd p{master_, POLLIN, 0};
    if (::poll(&p, 1, static_cast<int>(left)) <= 0) continue;
    char buf[4096];
    const ssize_t r = ::read(master_, buf, sizeof buf);
    if (r <= 0) {
      // Linux reports EIO on the master once no slave descriptor is open.
      if (r == 0 || errno == EIO) hung_up_ = true;
      break;
    }
    got.append(buf, static_cast<std::size_t>(r));
  }
  return got;
}

void PtyPair::set_size(int rows, int cols) {
  struct winsize ws {};
  ws.ws_row = static_cast<unsigned short>(rows);
  ws.ws_col = static_cast<unsigned short>(cols);
  ::ioctl(master_, TIOCSWINSZ, &ws);
}

bool PtyPair::slave_held_by_other() const {
  const int fd = ::open(path_.c_str(), O_RDWR | O_NOCTTY | O_NONBLOCK | O_CLOEXEC);
  // EBUSY means the terminal is in exclusive mode; any other failure to open counts as not held.
  if (fd < 0) return errno == EBUSY;
  // This open has its own file description, so its flock conflicts with a lock taken through
  // another one. If the lock is won, closing fd drops it.
  const bool held = ::flock(fd, LOCK_EX | LOCK_NB) != 0 && errno == EWOULDBLOCK;
  ::close(fd);
  return held;
}

void PtyPair::close_slave() {
  if (slave_keep_ >= 0) ::close(slave_keep_);
  // Reset so that the destructor does not close a number that has since been reused.
  slave_keep_ = -1;
}

void PtyPair::close_master() {
  if (master_ >= 0) ::close(master_);
  master_ = -1;
}

bool PtyPair::slave_exclusive() const {
  int on = 0;
  return slave_keep_ >= 0 && ::ioctl(slave_keep_, TIOCGEXCL, &on) == 0 && on != 0;
}
