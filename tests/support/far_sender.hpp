// A program on the far side of a pseudo-terminal pair, run by socat with the pty
// as its controlling terminal and with output flushes made harmless; the near
// side is for Larkpin or for the receiver under test.
#pragma once
#include <memory>
#include <string>

#include "tests/support/build_paths.hpp"
#include "tests/support/temp_dir.hpp"
#include "tests/support/tmux_session.hpp"

class FarSender {
 public:
  // Starts sender (a shell command line, run in dir); with keep_flushes its output
  // flushes act as they do for a user (the last bytes it wrote may be lost).
  FarSender(const TempDir& dir, const std::string& sender, bool keep_flushes = false);
  ~FarSender();  // stops socat; closes the port if open() opened it
  FarSender(const FarSender&) = delete;
  FarSender& operator=(const FarSender&) = delete;

  // The near side's port name (PTS/n), empty when socat did not start.
  std::string port_name() const;
  // Opens the near side as com_handle with the terminal settings.
  bool open();

 private:
  std::string link_, pid_file_;
  bool open_ = false;
};

// Larkpin in a tmux session, started in dir with options on far's port at
// 115200,N,8,1; its start line has been awaited (a failure to see it is an
// expectation that fails, with the screen).
std::unique_ptr<TmuxSession> larkpin_on_far_port(const TempDir& dir, const FarSender& far,
                                                 const std::string& options);
