// A command on the line: --exec=COMMAND once the port is open, and Alt-O, which
// asks for one. The command runs with the port as its standard input and output
// (what it writes goes to the device, what the device sends goes to it) and its
// standard error on the screen; the receive thread and the keys stay off the
// port until it ends, Esc ends it, and its exit status is shown.
#pragma once

#include <cstddef>

inline constexpr std::size_t EXEC_COMMAND_MAX = 200;
// How long a command has after SIGTERM (from Esc) before SIGKILL.
inline constexpr long EXEC_STOP_GRACE_MS = 1000;

// --exec=COMMAND (also a profile key): the command to run once at the start. An
// empty one or one over EXEC_COMMAND_MAX characters is refused.
bool take_exec_option(const char* value);
// The command --exec gave; empty when none.
const char* exec_at_start();

// Runs command on the line as above and returns its exit status (128 + the
// signal that ended it; -1 when it did not start). Its lines: "Running:
// COMMAND (Esc ends it)" before, "Command ended: exit status N" after, or
// "Command stopped: ..." after Esc; a port that is lost ends it with "Port lost:
// command stopped". The port's timing and line settings are those
// it had before. Takes port_owner. Keyboard thread.
int run_on_line(const char* command);

// Alt-O: asks "Command: " (the last one offered) and runs it with run_on_line;
// an empty answer or Esc runs nothing. Keyboard thread.
void exec_command_key();

// The --exec command, when one was given: run_on_line under begin_command, as
// a key's command is. Keyboard thread, once at its start.
void exec_start_command();
