// What the script's functions share while one runs: the Lua state, the
// received bytes not yet read, the triggers. Script thread only, except where
// said.
#pragma once
#include <cstddef>
#include <string>
#include <vector>

#include "platform/thread.hpp"
#include "script/match_window.hpp"

struct lua_State;

// One pattern of expect or on: plain text, or a Lua pattern ({lua = "..."}).
struct ScriptPattern {
  std::string text;
  bool lua = false;
  std::size_t searched = 0;  // a plain pattern has been looked for before this
};

struct ScriptMatch {
  std::size_t start = 0;  // absolute, as MatchWindow counts
  std::size_t end = 0;
  std::vector<std::string> captures;
};

struct ScriptTrigger {
  int id = 0;
  ScriptPattern pattern;
  int function_ref = 0;     // the function in the registry
  std::size_t scanned = 0;  // absolute: looked at up to here
};

struct ScriptContext {
  lua_State* L = nullptr;
  std::string path;
  MatchWindow window;
  std::string before;  // the text before the last match
  std::vector<ScriptTrigger> triggers;
  int next_trigger = 1;
  bool in_trigger = false;
  int find_ref = 0;  // string.find as it was at the start
};

ScriptContext& script_context();

// Takes what the tap kept into the window and runs the triggers over it.
void script_pull();

// Looks for p in the window's unread bytes: true with m filled.
bool script_find(ScriptPattern& p, ScriptMatch* m);

// A script function's error on its way out: the error value is on the Lua
// stack. Thrown inside a function wrapped by script_guarded, whose C++ objects
// are then destroyed before Lua unwinds (Lua's own raise would skip them).
struct ScriptRaise {};
// Pushes "FILE:LINE: " and the message (as luaL_error words it) and throws.
[[noreturn]] void script_raise(lua_State* L, const char* format, ...)
    __attribute__((format(printf, 2, 3)));
// Raises the value on the stack's top as the Lua error (never returns).
int script_rethrow(lua_State* L);
// The script's thread is being stopped (the program's end) while Lua runs: a
// C++ exception cannot pass through Lua's own frames, so the stop goes through
// them as the script's stop, and run_script_file ends the thread once Lua is
// out of the way. Pushes the stop's value.
void script_thread_stopping(lua_State* L);
// A script function F made safe to raise from with ScriptRaise, and to be
// stopped in.
template <int (*F)(lua_State*)>
int script_guarded(lua_State* L) {
  try {
    return F(L);
  } catch (const ScriptRaise&) {
  } catch (const ThreadStopped&) {
    script_thread_stopping(L);
  }
  return script_rethrow(L);
}

// Throws what ends a stopped script, when a stop was asked; every function
// looks first.
void script_check_stop(lua_State* L);
// A stop has been seen: the script ends within a few steps of its own.
void script_note_stop(lua_State* L);
// Seconds in field name of the table at idx (idx 0, or no such field: fallback).
double script_number_field(lua_State* L, int idx, const char* name, double fallback);

// Larkpin's own line for a script's print and its messages: on the screen as
// the program's text on a line of its own, or without a screen on standard
// error. Any thread.
void script_say(const std::string& text);

// status(text): the status line's text while the script runs; empty gives
// "Script: NAME" back.
void set_script_status(const std::string& text);

// The functions of the wait and the reads, and of the line and the rest.
void register_wait_functions(lua_State* L);
void register_line_functions(lua_State* L);
