// A Lua 5.4 script run against the open port: its functions (send, expect,
// read_line, the line's controls, the transfers, triggers) and how it ends.
// The standard libraries are open; print writes Larkpin's own line, os.exit
// ends the script as exit does.
#pragma once
#include <string>

struct ScriptEnd {
  enum class How { DONE, EXIT, ERROR, STOPPED };
  How how = How::DONE;
  int code = 0;         // exit(n)'s n (0 when it ran to its end)
  std::string message;  // the error as "FILE:LINE: message"
};

// Reads and compiles path without running it: true, or false with the reason
// ("FILE:LINE: message", or "FILE: reason" for a file that does not read) in
// *why. Any thread.
bool script_compiles(const std::string& path, std::string* why);

// Runs the script at path to its end on the calling thread, with the received
// tap open (receive/received_tap) for the whole run: every byte received from
// the call on (from the tap's open, when it was open already) is the script's to
// match. Returns how it ended. One script at a time.
// The script's thread (or a test's, with a pump set).
ScriptEnd run_script_file(const std::string& path);

// Asks the running script to stop: its wait returns nil and "stopped" and it
// ends at its next step. Any thread; nothing when none runs.
void stop_running_script();

// The status line's text for a running script ("Script: NAME", or what its
// status(text) asked). Any thread.
std::string running_script_status();
