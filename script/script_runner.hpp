// Where scripts run: their own thread beside the receive and keyboard threads,
// started by --script once the port is open (again after each reconnect with
// --script-run=always) or by the script key (Alt-G), which asks for the file;
// the same key while one runs asks whether to stop it.
#pragma once
#include <string>
#include <system_error>

// Starts the script thread and runs path on it (from_start: the start-up's
// --script; with always it runs again after each reconnect; in a run without a
// screen its end ends the run, with exit(n)'s n, 0 at its end (not with
// always, which waits for the next connection), or EXIT_SCRIPT_ERROR). Returns no
// error, or the thread's failure. Main thread.
[[nodiscard]] std::error_code start_script(const std::string& path, bool from_start, bool always);

// Alt-G (and G after the command prefix): with no script running, asks "Script
// file: " (the last name kept; Tab completes) and runs it; while one runs, asks
// "Stop the script? " and stops it on a yes. Keyboard thread.
void script_key_command();

// Sets the hooks by which the layers below reach the scripts: the script key
// (command_keys.script) and the start-up's check, start and stop (script_hooks).
// Main thread, before the start-up.
void install_script_hooks();

// True while a script runs. Any thread.
bool script_running();

// Stops the script thread for good (shutdown). Main thread.
void stop_script_thread();

// How a script's end is told: "Script boot.lua ended", "... ended: exit 2",
// "... stopped", or the error "FILE:LINE: message". For tests.
struct ScriptEnd;
std::string script_end_line(const std::string& path, const ScriptEnd& end);
