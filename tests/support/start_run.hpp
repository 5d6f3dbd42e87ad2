// Larkpin started from a test for a run that ends at start-up: without a
// terminal (standard input /dev/null, the output in files), or on a tmux
// terminal, where it checks the terminal, then opens the port.
#pragma once
#include <string>

#include "tests/support/temp_dir.hpp"

struct ProgramRun {
  int code;         // the exit code; -1 when it did not end within the wait
  std::string out;  // standard output; on a terminal, the screen it left
  std::string err;  // standard error
};

// Runs build_dir()/larkpin with args in dir, its configuration looked for in dir,
// after prefix (e.g. "setpriv ... "), with no terminal.
ProgramRun run_without_terminal(const TempDir& dir, const std::string& args,
                                const std::string& prefix = "");

// The same on a tmux terminal of 80x25, standard error to a file; for a start
// that ends before its console opens (a refused port, capture or setting).
ProgramRun run_on_terminal(const TempDir& dir, const std::string& args,
                           const std::string& prefix = "");
