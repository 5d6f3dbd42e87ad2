#include "platform/testing/child_process.hpp"

#include <fcntl.h>
#include <grp.h>
#include <signal.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdlib>
#include <string_view>

int run_on_descriptor(const std::vector<std::string>& argv, int fd, const std::string& dir,
                      const std::vector<std::string>& extra_env) {
  if (argv.empty()) return -1;
  std::vector<char*> args;
  args.reserve(argv.size() + 1);
  for (const auto& a : argv) args.push_back(const_cast<char*>(a.c_str()));
  args.push_back(nullptr);
  // The child's environment is made here: a child forked from a process with
  // threads may call only async-signal-safe functions, which putenv is not.
  const auto name_of = [](std::string_view entry) { return entry.substr(0, entry.find('=')); };
  std::vector<char*> env;
  for (char** e = environ; *e != nullptr; ++e) {
    const auto replaced = [&](const std::string& x) { return name_of(x) == name_of(*e); };
    if (std::none_of(extra_env.begin(), extra_env.end(), replaced)) env.push_back(*e);
  }
  for (const auto& e : extra_env) env.push_back(const_cast<char*>(e.c_str()));
  env.push_back(nullptr);
  // The helper expects blocking reads and writes; the descriptor is shared with
  // the caller, which does not use it until the helper is done.
  const int flags = ::fcntl(fd, F_GETFL);
  if (flags >= 0) ::fcntl(fd, F_SETFL, flags & ~O_NONBLOCK);
  const pid_t pid = ::fork();
  if (pid < 0) {
    if (flags >= 0) ::fcntl(fd, F_SETFL, flags);
    return -1;
  }
  if (pid == 0) {
    ::dup2(fd, 0);
    ::dup2(fd, 1);
    if (!dir.empty() && ::chdir(dir.c_str()) != 0) ::_exit(127);
    ::execvpe(args[0], args.data(), env.data());
    ::_exit(127);
  }
  int status = 0;
  while (::waitpid(pid, &status, 0) < 0) {
  }
  if (flags >= 0) ::fcntl(fd, F_SETFL, flags);
  return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
}

namespace {

// Runs body in a forked child after setup (false: the child fails with code 2),
// and returns what body returned.
std::string run_in_child(const std::function<bool()>& setup,
                         const std::function<std::string()>& body) {
  int fds[2];
  if (::pipe(fds) != 0) return "child failed: no pipe";
  const pid_t pid = ::fork();
  if (pid < 0) {
    ::close(fds[0]);
    ::close(fds[1]);
    return "child failed: no fork";
  }
  if (pid == 0) {
    ::close(fds[0]);
    if (!setup()) ::_exit(2);
    const std::string out = body();
    // A pipe may accept only part of a long text, so writing resumes at the first unsent byte.
    for (std::size_t at = 0; at < out.size();) {
      const ssize_t n = ::write(fds[1], out.data() + at, out.size() - at);
      if (n <= 0) ::_exit(3);
      at += static_cast<std::size_t>(n);
    }
    ::_exit(0);
  }
  ::close(fds[1]);
  std::string out;
  char buf[4096];
  // Reads to end of file before waiting: a child with more text than the pipe holds would
  // otherwise block in write while the parent blocks in waitpid. The end is seen only because the
  // parent has closed its own write end.
  for (;;) {
    const ssize_t n = ::read(fds[0], buf, sizeof buf);
    if (n > 0) {
      out.append(buf, static_cast<std::size_t>(n));
      continue;
    }
    if (n < 0 && errno == EINTR) continue;
    break;
  }
  ::close(fds[0]);
  int status = 0;
  while (::waitpid(pid, &status, 0) < 0 && errno == EINTR) {
  }
  if (!WIFEXITED(status) || WEXITSTATUS(status) != 0) return "child failed: " + out;
  return out;
}

}  // namespace

std::string run_with_file_size_limit(unsigned long file_size_limit,
                                     const std::function<std::string()>& body) {
  return run_in_child(
      [&] {
        ::signal(SIGXFSZ, SIG_IGN);
        rlimit limit{};
        ::getrlimit(RLIMIT_FSIZE, &limit);
        // Only the soft limit changes; a value above the hard limit makes setrlimit fail, and the
        // child then exits with code 2.
        limit.rlim_cur = file_size_limit;
        return ::setrlimit(RLIMIT_FSIZE, &limit) == 0;
      },
      body);
}

std::string run_as_unprivileged(const std::function<std::string()>& body) {
  return run_in_child(
      [] {
        // A caller other than root is already subject to the checks and runs as it is. For root,
        // groups and group id go before the user id, since setuid gives up the right to change
        // them.
        if (::geteuid() != 0) return true;
        // nobody: permission checks apply to it as to any user.
        return ::setgroups(0, nullptr) == 0 && ::setgid(65534) == 0 && ::setuid(65534) == 0;
      },
      body);
}
