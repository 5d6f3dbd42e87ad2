/*
 * Runs scripts one after another on a thread of their own. A script chosen by key or given at
 * start-up is put in a single request slot, and clearing an event wakes the thread, which takes
 * the request, runs it through the engine and prints how it ended. In a batch run the start-up
 * script's end also ends the program with a matching code, unless it is to run again after the
 * port comes back. Stopping goes past the slot, straight to the engine or the thread.
 */
#include "script/script_runner.hpp"

#include <atomic>
#include <cstdio>
#include <cstring>
#include <mutex>

#include "keys/keyboard_loop.hpp"
#include "line/port_watch.hpp"
#include "platform/dir_entries.hpp"
#include "platform/sync.hpp"
#include "platform/thread.hpp"
#include "receive/received_tap.hpp"
#include "script/script_context.hpp"
#include "script/script_engine.hpp"
#include "session/batch_mode.hpp"
#include "session/script_options.hpp"
#include "ui/field_editor.hpp"
#include "ui/window.hpp"

namespace {

std::mutex mu;
// Empty means no request. There is one slot, so a newer request replaces one not yet taken.
std::string requested;  // under mu: the next script to run
bool requested_from_start = false;
bool run_always = false;
std::atomic<bool> running{false};
Thread script_thread_handle;
// Set by the script thread before it looks for a request, cleared by each one.
Event request_event;
// Kept between uses, so the file prompt starts from the last name, the start-up script's included.
char script_name[PATH_NAME_MAX + 1];
char stop_answer[4] = "Yes";
constexpr USHORT NAME_WIDTH = 48;
constexpr Millis AGAIN_LOOK{1000};

std::string base_name(const std::string& path) {
  const std::size_t slash = path.rfind('/');
  return slash == std::string::npos ? path : path.substr(slash + 1);
}

// On false the outputs are left untouched.
bool take_request(std::string* path, bool* from_start) {
  std::lock_guard<std::mutex> g(mu);
  if (requested.empty()) return false;
  *path = requested;
  *from_start = requested_from_start;
  requested.clear();
  return true;
}

void run_one(const std::string& path, bool from_start) {
  running = true;
  // When the thread itself is being stopped this throws ThreadStopped, and neither the end line
  // nor end_run is reached.
  const ScriptEnd end = run_script_file(path);
  running = false;
  script_say(script_end_line(path, end));
  // A script started by key never ends the program, whatever its result.
  if (!from_start || !batch_run()) return;
  switch (end.how) {
    case ScriptEnd::How::DONE:
      // With --script-run=always the run waits for the next connection.
      if (!run_always) end_run(0);
      break;
    case ScriptEnd::How::EXIT:
      end_run(end.code);
      break;
    // A stopped script counts as a failure here, like one that ended in an error.
    default:
      end_run(EXIT_SCRIPT_ERROR);
      break;
  }
}

// Waits for the next request; with the start-up's script to run again, also
// for the port's return after a loss, which brings it back as a request.
void wait_request(const std::string& again, unsigned long returns_seen) {
  for (;;) {
    // Set before the slot is looked at: a request arriving after the look then clears the event
    // and the wait returns at once. Set after the look, it would wipe out that clear and the
    // request would lie unseen.
    request_event.set();
    {
      std::lock_guard<std::mutex> g(mu);
      if (!requested.empty()) return;
      if (!again.empty() && port_returns() != returns_seen) {
        // Marked as from the start, so run_one treats the repeat like the first run.
        requested = again;
        requested_from_start = true;
        return;
      }
    }
    // The port's return is looked for once a second, only while a script
    // waits to run again.
    (void)request_event.wait_clear(again.empty() ? NO_TIME_LIMIT : AGAIN_LOOK);
  }
}

void script_thread() {
  std::string again;  // the --script-run=always script, once it has run
  for (;;) {
    // Read after the last run ended, so a return during that run does not start the script again:
    // with 3 seen here, it takes a 4.
    const unsigned long returns_seen = port_returns();
    wait_request(again, returns_seen);
    std::string path;
    bool from_start = false;
    if (!take_request(&path, &from_start)) continue;
    run_one(path, from_start);
    // A script started by key leaves again alone, so the repeating one still comes back after it.
    if (from_start && run_always) again = path;
  }
}

void request(const std::string& path, bool from_start) {
  {
    std::lock_guard<std::mutex> g(mu);
    requested = path;
    requested_from_start = from_start;
  }
  // Only after the slot is filled; woken earlier, the thread could find it empty and go back to
  // waiting.
  request_event.clear();
}

std::error_code ensure_thread() {
  if (script_thread_handle.started()) return {};
  return script_thread_handle.start(script_thread);
}

void ask_stop() {
  // Put back each time, so an earlier "No" is not what the prompt offers.
  std::strcpy(stop_answer, "Yes");
  Window w(8, 10, 5, 30, 10, 15, Style::pc(window_attr), true);
  edit_field("Stop the script? ", stop_answer, 10, 15, 10, 32, 3, EDIT_PLAIN, window_attr);
  w.close();
  // Only the first letter counts. If the script ended while the window was open, the stop does
  // nothing.
  if (stop_answer[0] == 'Y' || stop_answer[0] == 'y') stop_running_script();
}

void ask_file() {
  Window w(9, 6, 5, 68, 11, 22, Style::pc(window_attr), true);
  const SHORT r = edit_file_name("Script file: ", script_name, PATH_NAME_MAX, 11, 9, 11, 22,
                                 NAME_WIDTH, window_attr, NameWords::one);
  w.close();
  if (r == 27 || script_name[0] == '\0' ||
      name_field_full(script_name, PATH_NAME_MAX, "no script run"))
    return;
  if (ensure_thread()) {
    script_say("Can't create the script thread");
    return;
  }
  request(script_name, false);
}

}  // namespace

std::string script_end_line(const std::string& path, const ScriptEnd& end) {
  const std::string name = base_name(path);
  switch (end.how) {
    case ScriptEnd::How::DONE:
      return "Script " + name + " ended";
    case ScriptEnd::How::EXIT:
      return "Script " + name + " ended: exit " + std::to_string(end.code);
    case ScriptEnd::How::STOPPED:
      return "Script " + name + " stopped";
    case ScriptEnd::How::ERROR:
      break;
  }
  // The error's text already names its file, so no "Script NAME" goes before it.
  return end.message;
}

std::error_code start_script(const std::string& path, bool from_start, bool always) {
  run_always = always;
  std::snprintf(script_name, sizeof script_name, "%s", path.c_str());
  // Without a thread nothing is left in the slot. Success means only that the script was handed
  // over, not that it ran.
  if (const std::error_code rc = ensure_thread()) return rc;
  request(path, from_start);
  return {};
}

void script_key_command() {
  // The text is a sure sign of a running script: an empty status(text) is replaced by "Script:
  // NAME", never stored.
  if (!running_script_status().empty())
    ask_stop();
  else
    ask_file();
}

void install_script_hooks() {
  command_keys.script = script_key_command;
  script_hooks.compiles = script_compiles;
  script_hooks.start = start_script;
  script_hooks.stop = stop_script_thread;
}

bool script_running() {
  // running also covers the moments before the status text is set and after it is cleared.
  return running || !running_script_status().empty();
}

void stop_script_thread() {
  // Ends the thread, not just the script: Lua's hook sees the stop, and run_script_file closes the
  // state before it throws.
  script_thread_handle.stop();
}
