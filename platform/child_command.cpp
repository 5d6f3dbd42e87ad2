#include "platform/child_command.hpp"

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <sys/socket.h>
#include <sys/syscall.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <cstring>
#include <system_error>

namespace {

// How often a wait looks again at a command whose end no pidfd tells.
constexpr long REAP_POLL_MS = 20;

void close_fd(int* fd) {
  if (*fd >= 0) ::close(*fd);
  *fd = -1;
}

long read_some(int* fd, void* buf, std::size_t n) {
  if (*fd < 0) return -1;
  const ssize_t r = ::read(*fd, buf, n);
  if (r > 0) return static_cast<long>(r);
  if (r < 0 && (errno == EAGAIN || errno == EWOULDBLOCK || errno == EINTR)) return 0;
  close_fd(fd);  // end of file, or an error no later read would mend
  return -1;
}

}  // namespace

std::unique_ptr<ChildCommand> ChildCommand::start(const char* command, std::string* why) {
  int io[2];
  int err[2];
  if (::socketpair(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0, io) != 0) {
    *why = std::string("socketpair: ") + std::generic_category().message(errno);
    return nullptr;
  }
  if (::pipe2(err, O_CLOEXEC) != 0) {
    *why = std::string("pipe: ") + std::generic_category().message(errno);
    ::close(io[0]);
    ::close(io[1]);
    return nullptr;
  }
  // Everything the child needs is made before the fork: between fork and exec
  // only async-signal-safe calls are made.
  const char* argv[] = {"sh", "-c", command, nullptr};
  const pid_t pid = ::fork();
  if (pid < 0) {
    *why = std::string("fork: ") + std::generic_category().message(errno);
    for (int fd : {io[0], io[1], err[0], err[1]}) ::close(fd);
    return nullptr;
  }
  if (pid == 0) {
    // A session of its own: no controlling terminal, so a program that talks to
    // /dev/tty when it has one (gkermit) uses its standard input and output, and
    // the terminal's keys never reach it; its process group lets Esc end a
    // pipeline whole. The signals the terminal ignores or catches are the
    // defaults again for the command.
    ::setsid();
    struct sigaction dfl {};
    dfl.sa_handler = SIG_DFL;
    for (int s : {SIGPIPE, SIGXFSZ, SIGINT, SIGQUIT, SIGTERM, SIGHUP, SIGCHLD, SIGTSTP})
      ::sigaction(s, &dfl, nullptr);
    sigset_t none;
    sigemptyset(&none);
    ::pthread_sigmask(SIG_SETMASK, &none, nullptr);
    ::dup2(io[1], 0);
    ::dup2(io[1], 1);
    ::dup2(err[1], 2);
    ::execv("/bin/sh", const_cast<char* const*>(argv));
    ::_exit(127);
  }
  ::close(io[1]);
  ::close(err[1]);
  std::unique_ptr<ChildCommand> c(new ChildCommand);
  c->pid_ = pid;
  c->io_ = io[0];
  c->errors_ = err[0];
  ::fcntl(c->io_, F_SETFL, O_NONBLOCK);
  ::fcntl(c->errors_, F_SETFL, O_NONBLOCK);
#ifdef SYS_pidfd_open
  c->pidfd_ = static_cast<int>(::syscall(SYS_pidfd_open, pid, 0));
#endif
  return c;
}

ChildCommand::~ChildCommand() {
  if (!ended()) stop(1000);
  close_fd(&io_);
  close_fd(&errors_);
  close_fd(&pidfd_);
}

void ChildCommand::wait(long timeout_ms, bool want_input) {
  if (ended()) return;
  pollfd fds[3] = {
      {io_closed_ ? -1 : io_, static_cast<short>(POLLIN | (want_input ? POLLOUT : 0)), 0},
      {errors_, POLLIN, 0},
      {pidfd_, POLLIN, 0}};
  // Without a pidfd the end is seen by looking again now and then.
  const long slice = pidfd_ < 0 && timeout_ms > REAP_POLL_MS ? REAP_POLL_MS : timeout_ms;
  (void)::poll(fds, 3, static_cast<int>(slice));
}

long ChildCommand::read_output(unsigned char* buf, std::size_t n) {
  if (io_closed_) return -1;
  const long r = read_some(&io_, buf, n);
  if (r < 0) io_closed_ = true;
  return r;
}

long ChildCommand::read_errors(char* buf, std::size_t n) {
  return read_some(&errors_, buf, n);
}

long ChildCommand::write_input(const unsigned char* buf, std::size_t n) {
  if (io_closed_ || io_ < 0) return -1;
  const ssize_t w = ::send(io_, buf, n, MSG_DONTWAIT | MSG_NOSIGNAL);
  if (w >= 0) return static_cast<long>(w);
  if (errno == EAGAIN || errno == EWOULDBLOCK || errno == EINTR) return 0;
  return -1;
}

void ChildCommand::reap(bool block) {
  if (pid_ < 0) return;
  int status = 0;
  const pid_t r = ::waitpid(pid_, &status, block ? 0 : WNOHANG);
  if (r != pid_) return;
  pid_ = -1;
  if (WIFEXITED(status)) {
    exit_code_ = WEXITSTATUS(status);
    exit_text_ = "exit status " + std::to_string(exit_code_);
  } else if (WIFSIGNALED(status)) {
    exit_code_ = 128 + WTERMSIG(status);
    // sigdescr_np, unlike strsignal, keeps no buffer another thread may rewrite.
    const char* name = ::sigdescr_np(WTERMSIG(status));
    exit_text_ = "killed by signal " + std::to_string(WTERMSIG(status)) + " (" +
                 (name != nullptr ? name : "unknown") + ")";
  }
}

bool ChildCommand::ended() {
  reap(false);
  return pid_ < 0;
}

void ChildCommand::stop(long grace_ms) {
  if (ended()) return;
  ::kill(-pid_, SIGTERM);
  ::kill(pid_, SIGTERM);
  const auto end = std::chrono::steady_clock::now() + std::chrono::milliseconds(grace_ms);
  while (!ended() && std::chrono::steady_clock::now() < end) {
    pollfd fd = {pidfd_, POLLIN, 0};
    (void)::poll(&fd, 1, static_cast<int>(REAP_POLL_MS));
  }
  if (ended()) return;
  ::kill(-pid_, SIGKILL);
  ::kill(pid_, SIGKILL);
  reap(true);
}
