/*
 * Both runs share one shell line that changes into the test's directory first, so the relative
 * names out.txt, err.txt and rc land there and can be read back.
 */
#include "tests/support/start_run.hpp"

#include <sys/wait.h>

#include <cstdlib>

#include "tests/support/build_paths.hpp"
#include "tests/support/tmux_session.hpp"

namespace {

std::string command_line(const TempDir& dir, const std::string& args, const std::string& prefix) {
  return "cd " + dir.path() + " && XDG_CONFIG_HOME=" + dir.path() + " " + prefix + build_dir() +
         "/larkpin --size=80x25 " + args;
}

}  // namespace

ProgramRun run_without_terminal(const TempDir& dir, const std::string& args,
                                const std::string& prefix) {
  const std::string cmd = command_line(dir, args, prefix) + " </dev/null >out.txt 2>err.txt";
  // system returns a wait status, not an exit code: exit code 2 arrives as 512, and WEXITSTATUS
  // makes it 2 again.
  const int rc = std::system(cmd.c_str());
  return {WIFEXITED(rc) ? WEXITSTATUS(rc) : -1, dir.read("out.txt"), dir.read("err.txt")};
}

ProgramRun run_on_terminal(const TempDir& dir, const std::string& args, const std::string& prefix) {
  // The shell stays after the end: a start that fails at once would otherwise
  // end the session before its screen is read.
  TmuxSession t(command_line(dir, args, prefix) +
                " 2>err.txt; echo rc=$? > rc; echo START-RUN-ENDED; sleep 60");
  if (!t.wait_for_text("START-RUN-ENDED")) return {-1, t.screen(), dir.read("err.txt")};
  // The shell writes rc before it prints the marker, so the file is complete once the marker is
  // seen.
  const std::string rc = dir.read("rc");
  const int code = rc.rfind("rc=", 0) == 0 ? std::atoi(rc.c_str() + 3) : -1;
  return {code, t.screen(), dir.read("err.txt")};
}
