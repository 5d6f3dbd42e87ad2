#include "platform/testing/child_process.hpp"

#include <fcntl.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdlib>

int run_on_descriptor(const std::vector<std::string>& argv, int fd, const std::string& dir,
                      const std::vector<std::string>& extra_env) {
  if (argv.empty()) return -1;
  std::vector<char*> args;
  for (const auto& a : argv) args.push_back(const_cast<char*>(a.c_str()));
  args.push_back(nullptr);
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
    for (const auto& e : extra_env) ::putenv(const_cast<char*>(e.c_str()));
    ::execvp(args[0], args.data());
    ::_exit(127);
  }
  int status = 0;
  while (::waitpid(pid, &status, 0) < 0) {
  }
  if (flags >= 0) ::fcntl(fd, F_SETFL, flags);
  return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
}
