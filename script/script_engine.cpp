#include "script/script_engine.hpp"

#include <lauxlib.h>
#include <lua.h>
#include <lualib.h>

#include <cstdarg>
#include <cstring>
#include <mutex>

#include "line/status_line.hpp"
#include "platform/console.hpp"
#include "platform/console_print.hpp"
#include "receive/received_tap.hpp"
#include "script/script_context.hpp"
#include "session/batch_mode.hpp"

namespace {

ScriptContext context;
// Guards the state's pointer and the status text against the stopping thread.
std::mutex state_mu;
std::string status_text;
int exit_code = 0;

// The values a script's end is raised with, told apart from its errors.
char EXIT_MARK;
char STOP_MARK;

void raise_mark(lua_State* L, char* mark) {
  lua_pushlightuserdata(L, mark);
  lua_error(L);
}

bool exiting = false;
bool thread_stopping = false;  // the thread was asked to stop while Lua ran

// After a stop or an exit the script ends at its next few steps, even where a
// pcall of its own caught the first raise; a stop asked from another thread is
// looked for every WATCH_STEPS steps, so a loop that never waits ends too.
void end_hook(lua_State* L, lua_Debug*) {
  if (stop_requested_here()) thread_stopping = true;
  if (received_tap_stop_asked() || thread_stopping) raise_mark(L, &STOP_MARK);
  if (exiting) raise_mark(L, &EXIT_MARK);
}
constexpr int WATCH_STEPS = 10000;
constexpr int ENDING_STEPS = 1;

void arm_end_hook(lua_State* L) {
  lua_sethook(L, end_hook, LUA_MASKCOUNT, ENDING_STEPS);
}

int script_print(lua_State* L) {
  const int n = lua_gettop(L);
  std::string line;
  for (int i = 1; i <= n; ++i) {
    std::size_t len = 0;
    const char* s = luaL_tolstring(L, i, &len);
    if (i > 1) line += '\t';
    line.append(s, len);
    lua_pop(L, 1);
  }
  script_say(line);
  return 0;
}

int script_exit(lua_State* L) {
  if (lua_isboolean(L, 1))
    exit_code = lua_toboolean(L, 1) ? 0 : 1;
  else
    exit_code = static_cast<int>(luaL_optinteger(L, 1, 0));
  exiting = true;
  arm_end_hook(L);
  raise_mark(L, &EXIT_MARK);
  return 0;
}

// The error with the file and line it came from: a message that has no place
// of its own (error("x", 0), an error that is no string) gets the line of the
// innermost Lua function.
int add_place(lua_State* L) {
  if (lua_touserdata(L, 1) == &EXIT_MARK || lua_touserdata(L, 1) == &STOP_MARK) return 1;
  const char* msg = lua_tostring(L, 1);
  std::string text = msg != nullptr ? msg : "(error object is not a string)";
  lua_Debug ar;
  for (int level = 1; lua_getstack(L, level, &ar) != 0; ++level) {
    lua_getinfo(L, "Sl", &ar);
    if (ar.currentline <= 0) continue;
    const std::string place = std::string(ar.short_src) + ":";
    if (text.compare(0, place.size(), place) != 0)
      text = place + std::to_string(ar.currentline) + ": " + text;
    break;
  }
  lua_pushstring(L, text.c_str());
  return 1;
}

// The state a script runs in: the standard libraries, then Larkpin's functions.
lua_State* new_state() {
  lua_State* L = luaL_newstate();
  if (L == nullptr) return nullptr;
  luaL_openlibs(L);
  lua_getglobal(L, "string");
  lua_getfield(L, -1, "find");
  context.find_ref = luaL_ref(L, LUA_REGISTRYINDEX);
  lua_pop(L, 1);
  lua_register(L, "print", script_guarded<script_print>);
  lua_register(L, "exit", script_guarded<script_exit>);
  lua_getglobal(L, "os");
  lua_pushcfunction(L, script_guarded<script_exit>);
  lua_setfield(L, -2, "exit");  // would end Larkpin without giving the port back
  lua_pop(L, 1);
  register_wait_functions(L);
  register_line_functions(L);
  return L;
}

// luaL_loadfile's reasons name the file as "cannot open NAME"; a script's are
// told "FILE: reason".
std::string load_reason(lua_State* L, const std::string& path) {
  std::string why = lua_tostring(L, -1) != nullptr ? lua_tostring(L, -1) : "cannot be read";
  if (why.rfind("cannot ", 0) == 0) {
    const std::size_t colon = why.rfind(": ");
    why = path + ": " + (colon != std::string::npos ? why.substr(colon + 2) : why);
  }
  return why;
}

std::string base_name(const std::string& path) {
  const std::size_t slash = path.rfind('/');
  return slash == std::string::npos ? path : path.substr(slash + 1);
}

}  // namespace

ScriptContext& script_context() {
  return context;
}

void script_check_stop(lua_State* L) {
  if (!received_tap_stop_asked()) return;
  arm_end_hook(L);
  lua_pushlightuserdata(L, &STOP_MARK);
  throw ScriptRaise{};
}

void script_note_stop(lua_State* L) {
  arm_end_hook(L);
}

void script_raise(lua_State* L, const char* format, ...) {
  luaL_where(L, 1);
  va_list args;
  va_start(args, format);
  lua_pushvfstring(L, format, args);
  va_end(args);
  lua_concat(L, 2);
  throw ScriptRaise{};
}

void script_thread_stopping(lua_State* L) {
  thread_stopping = true;
  arm_end_hook(L);
  lua_pushlightuserdata(L, &STOP_MARK);
}

int script_rethrow(lua_State* L) {
  return lua_error(L);
}

double script_number_field(lua_State* L, int idx, const char* name, double fallback) {
  if (idx == 0 || !lua_istable(L, idx)) return fallback;
  lua_getfield(L, idx, name);
  const int type = lua_type(L, -1);
  const double v = lua_tonumber(L, -1);
  lua_pop(L, 1);
  if (type == LUA_TNIL) return fallback;
  if (type != LUA_TNUMBER) script_raise(L, "%s: a number of seconds", name);
  return v;
}

void script_say(const std::string& text) {
  if (batch_run()) {
    err_printf("%s\n", text.c_str());
    return;
  }
  out_printf("%s%s\r\n", console_cursor().col != 0 ? "\r\n" : "", text.c_str());
}

bool script_compiles(const std::string& path, std::string* why) {
  lua_State* L = luaL_newstate();
  if (L == nullptr) {
    *why = path + ": no memory for the script";
    return false;
  }
  const bool ok = luaL_loadfile(L, path.c_str()) == LUA_OK;
  if (!ok) *why = load_reason(L, path);
  lua_close(L);
  return ok;
}

ScriptEnd run_script_file(const std::string& path) {
  ScriptEnd end;
  // The start-up's script has it open since the port opened.
  if (!received_tap_is_open()) received_tap_open();
  {
    std::lock_guard<std::mutex> g(state_mu);
    context = ScriptContext{};
    context.path = path;
  }
  exit_code = 0;
  exiting = false;
  thread_stopping = false;
  lua_State* L = new_state();
  if (L == nullptr) {
    received_tap_close();
    end.how = ScriptEnd::How::ERROR;
    end.message = path + ": no memory for the script";
    return end;
  }
  {
    std::lock_guard<std::mutex> g(state_mu);
    context.L = L;
    status_text = "Script: " + base_name(path);
  }
  status_line_set_script(running_script_status().c_str());
  lua_sethook(L, end_hook, LUA_MASKCOUNT, WATCH_STEPS);
  lua_pushcfunction(L, add_place);
  if (luaL_loadfile(L, path.c_str()) != LUA_OK) {
    end.how = ScriptEnd::How::ERROR;
    end.message = load_reason(L, path);
  } else if (lua_pcall(L, 0, 0, 1) != LUA_OK) {
    if (lua_touserdata(L, -1) == &EXIT_MARK || exiting) {
      end.how = ScriptEnd::How::EXIT;
      end.code = exit_code;
    } else if (lua_touserdata(L, -1) == &STOP_MARK || received_tap_stop_asked() ||
               thread_stopping) {
      end.how = ScriptEnd::How::STOPPED;
    } else {
      end.how = ScriptEnd::How::ERROR;
      end.message = lua_tostring(L, -1) != nullptr ? lua_tostring(L, -1) : path + ": error";
    }
  } else if (received_tap_stop_asked()) {
    end.how = ScriptEnd::How::STOPPED;
  }
  lua_close(L);
  {
    std::lock_guard<std::mutex> g(state_mu);
    context = ScriptContext{};
    status_text.clear();
  }
  received_tap_close();
  status_line_set_script(nullptr);
  if (thread_stopping) throw ThreadStopped{};  // the thread ends here, Lua closed
  return end;
}

void stop_running_script() {
  std::lock_guard<std::mutex> g(state_mu);
  if (context.L == nullptr) return;
  received_tap_stop();  // the script's hook and its waits see it
}

std::string running_script_status() {
  std::lock_guard<std::mutex> g(state_mu);
  return status_text;
}

void set_script_status(const std::string& text) {
  {
    std::lock_guard<std::mutex> g(state_mu);
    status_text = text.empty() ? "Script: " + base_name(context.path) : text;
  }
  status_line_set_script(running_script_status().c_str());
}
