/*
 * Runs socat as a child process whose id is kept in pid_ from the fork until it is reaped; the
 * destructor ends it through stop(), and pid_ set to -1 makes a second stop return at once.
 */
#include "tests/support/socat_server.hpp"

#include <fcntl.h>
#include <signal.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <thread>

SocatProcess::SocatProcess(const std::vector<std::string>& args, const std::string& log_path) {
  std::vector<char*> argv;
  static char socat[] = "socat";
  argv.push_back(socat);
  std::vector<std::string> copy = args;
  // argv points into copy, so copy must not change before the exec. Building both before the fork
  // spares the child heap use between fork and exec.
  for (std::string& a : copy) argv.push_back(a.data());
  argv.push_back(nullptr);
  const pid_t pid = ::fork();
  if (pid == 0) {
    const int null_fd = ::open("/dev/null", O_RDWR);
    if (null_fd >= 0) ::dup2(null_fd, 0);
    const int log =
        log_path.empty() ? null_fd : ::open(log_path.c_str(), O_WRONLY | O_CREAT | O_APPEND, 0600);
    if (log >= 0) {
      ::dup2(log, 1);
      ::dup2(log, 2);
    }
    ::execvp("socat", argv.data());
    ::_exit(127);
  }
  pid_ = pid;
}

SocatProcess::~SocatProcess() {
  stop();
}

void SocatProcess::stop() {
  if (pid_ <= 0) return;
  ::kill(pid_, SIGTERM);
  // waitpid gives 0 while socat still runs, so 200 turns of 10 ms allow it about 2 s.
  for (int i = 0; i < 200; ++i) {
    if (::waitpid(pid_, nullptr, WNOHANG) == pid_) {
      pid_ = -1;
      return;
    }
    std::this_thread::sleep_for(std::chrono::milliseconds(10));
  }
  ::kill(pid_, SIGKILL);
  ::waitpid(pid_, nullptr, 0);
  pid_ = -1;
}

bool SocatProcess::wait_for_path(const std::string& path, int ms) {
  const auto end = std::chrono::steady_clock::now() + std::chrono::milliseconds(ms);
  struct stat st;
  while (::stat(path.c_str(), &st) != 0) {
    if (std::chrono::steady_clock::now() > end) return false;
    std::this_thread::sleep_for(std::chrono::milliseconds(10));
  }
  return true;
}
