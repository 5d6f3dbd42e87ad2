// Who uses each pseudo-terminal, read from /proc: the program that holds its
// master side (socat, QEMU's -serial pty, tmux), and the session whose
// controlling terminal it is (a shell in a terminal window). A pseudo-terminal
// some program made and no session runs on is one a user may open as a port.
#pragma once

#include <map>
#include <string>

struct PtyUse {
  unsigned long maker_pid = 0;    // the process holding the master side; 0 when none is seen
  std::string maker;              // its command name (comm)
  unsigned long session_pid = 0;  // the session leader it is the controlling terminal of; 0: none
  std::string session;            // the leader's command name
};

// The uses of the pseudo-terminals, by their number (/dev/pts/N). Processes
// whose descriptors this user may not read give no master holder, but every
// controlling terminal is seen. Reads proc_root; opens no terminal. Any thread.
std::map<unsigned, PtyUse> survey_pty_uses(const std::string& proc_root = "/proc");
