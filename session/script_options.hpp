// The options of scripts and of the run without a screen: --script=FILE (also a
// profile's "script = FILE"), --script-run=once|always, --batch and
// --exit-after=SECONDS.
#pragma once
#include <string>
#include <system_error>

// Handlers of the option table (core/options): false for a value not taken.
bool take_script_option(const char* value);      // a file name, not empty
bool take_script_run_option(const char* value);  // once or always
bool take_batch_option(const char* value);
bool take_exit_after_option(const char* value);  // seconds, 0 to 86400, fractions too

// The script --script named (empty: none). Main thread at start-up; read later.
const std::string& script_file();
// True with --script-run=always: the script runs again after each reconnect.
bool script_run_always();
// True when --batch was given.
bool batch_asked();
// --exit-after in milliseconds; negative when not given.
long exit_after_ms();

// What the start-up and the keys call of the scripts' module, which lives above
// them; set once by main before the start-up (null: no scripts).
struct ScriptHooks {
  // Reads and compiles the file: true, or false with "FILE:LINE: message".
  bool (*compiles)(const std::string& path, std::string* why);
  // Runs it on the script thread; returns no error, or the thread's failure.
  std::error_code (*start)(const std::string& path, bool from_start, bool always);
  void (*stop)();  // the thread's end at shutdown
};
extern ScriptHooks script_hooks;

// Back to no option (tests).
void reset_script_options();
