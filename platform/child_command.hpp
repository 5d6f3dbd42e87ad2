// A command run beside the terminal with the serial line as its standard input
// and output (a flasher, sz, gkermit): it runs under /bin/sh -c in a session of
// its own (no controlling terminal), its standard input and output one end of a socket pair whose
// other end its caller relays to and from the port, its standard error a pipe
// whose text the caller shows. The caller owns the port meanwhile; the command
// never touches the device itself, so the port's settings stay the caller's.
#pragma once

#include <cstddef>
#include <memory>
#include <string>

class ChildCommand {
 public:
  // Starts command. Returns null with *why set ("fork: Resource temporarily
  // unavailable") when it could not be started; a command the shell cannot find
  // starts and ends with exit status 127, as in a shell. Keyboard thread.
  static std::unique_ptr<ChildCommand> start(const char* command, std::string* why);
  // Ends the command (stop) if it still runs, and closes its descriptors.
  ~ChildCommand();
  ChildCommand(const ChildCommand&) = delete;
  ChildCommand& operator=(const ChildCommand&) = delete;

  // Waits at most timeout_ms (on the platform's clock) until the command has
  // written something, can take input it was refused (want_input), or has
  // ended; returns at once when one of these already holds.
  void wait(long timeout_ms, bool want_input);
  // Takes up to n bytes of what the command wrote on its standard output (or its
  // standard error), without waiting. Returns the count, 0 when nothing is
  // there, -1 once it has closed that output and everything was taken.
  long read_output(unsigned char* buf, std::size_t n);
  long read_errors(char* buf, std::size_t n);
  // Gives the command what it takes of buf now, without waiting: the count, or
  // -1 when it has closed its input (what it is sent is then dropped).
  long write_input(const unsigned char* buf, std::size_t n);
  // True once the command has ended; exit_text() then says how: "exit status 0",
  // "killed by signal 15 (Terminated)".
  bool ended();
  const std::string& exit_text() const { return exit_text_; }
  // The command's exit status, or 128 + the signal that ended it; -1 while it runs.
  int exit_code() const { return exit_code_; }
  // SIGTERM to the command's process group, and SIGKILL when it has not ended
  // after grace_ms; returns once it has ended.
  void stop(long grace_ms);

 private:
  ChildCommand() = default;
  void reap(bool block);
  int pid_ = -1;
  int io_ = -1;      // our end of its standard input and output
  int errors_ = -1;  // the read end of its standard error
  int pidfd_ = -1;   // readable once it has ended; -1 on kernels without pidfd_open
  bool io_closed_ = false;
  int exit_code_ = -1;
  std::string exit_text_;
};
