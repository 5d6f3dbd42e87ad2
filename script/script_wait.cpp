// The script's functions that send and wait: send, sendln, expect, read,
// read_line, sleep, the triggers (on, off) and before.
#include <lauxlib.h>
#include <lua.h>

#include <algorithm>
#include <cmath>

#include "line/paced_output.hpp"
#include "line/shared_state.hpp"
#include "platform/clock.hpp"
#include "receive/line_ends.hpp"
#include "receive/received_tap.hpp"
#include "script/script_context.hpp"

namespace {

// A wait without a timeout of its own gives up after this long.
constexpr double DEFAULT_TIMEOUT_S = 30;
// While the port is lost a sleep looks for a stop this often.
constexpr long LOST_LOOK_MS = 100;

enum class Waited { READY, TIMEOUT, STOPPED, LOST };

const char* why_text(Waited w) {
  switch (w) {
    case Waited::TIMEOUT:
      return "timeout";
    case Waited::LOST:
      return "port lost";
    default:
      return "stopped";
  }
}

// Seconds as a wait's limit in ms; negative: no limit.
long limit_ms(double seconds) {
  if (seconds < 0 || std::isinf(seconds)) return -1;
  return static_cast<long>(std::min(seconds * 1000 + 0.5, 2e9));
}

// The timeout field of the options table at idx (none: the default).
long timeout_field(lua_State* L, int idx) {
  return limit_ms(script_number_field(L, idx, "timeout", DEFAULT_TIMEOUT_S));
}

// Waits until ready() holds (looked at after each pull), the time passes, a
// stop is asked or the port is lost.
template <class Ready>
Waited wait_for(lua_State* L, long timeout_ms, Ready ready) {
  ScriptContext& c = script_context();
  if (c.in_trigger) script_raise(L, "a trigger's function cannot wait");
  script_check_stop(L);
  const TimePoint start = PlatformClock::now();
  // A wait of no time still takes what has arrived by now.
  bool looked = false;
  for (;;) {
    script_pull();
    if (ready()) return Waited::READY;
    long left = -1;
    if (timeout_ms >= 0) {
      const long spent = static_cast<long>((PlatformClock::now() - start).count());
      if (spent >= timeout_ms && looked) return Waited::TIMEOUT;
      left = spent >= timeout_ms ? 0 : timeout_ms - spent;
    }
    looked = true;
    switch (received_tap_wait(left)) {
      case TapWait::DATA:
      case TapWait::TIMEOUT:
        break;
      case TapWait::STOPPED:
        script_note_stop(L);
        return Waited::STOPPED;
      case TapWait::LOST:
        script_pull();
        return ready() ? Waited::READY : Waited::LOST;
    }
  }
}

int push_failure(lua_State* L, Waited w) {
  lua_pushnil(L);
  lua_pushstring(L, why_text(w));
  return 2;
}

bool write_port(const char* bytes, std::size_t n) {
  const IoResult r = paced_write(com_handle, {reinterpret_cast<const UCHAR*>(bytes), n});
  return !r.error && r.count == n;
}

int script_send(lua_State* L) {
  script_check_stop(L);
  std::size_t n = 0;
  const char* s = luaL_checklstring(L, 1, &n);
  if (!write_port(s, n)) script_raise(L, "send: the port did not take the bytes");
  lua_pushboolean(L, 1);
  return 1;
}

int script_sendln(lua_State* L) {
  script_check_stop(L);
  std::size_t n = 0;
  const char* s = luaL_optlstring(L, 1, "", &n);
  std::string line(s, n);
  UCHAR end[2];
  const std::size_t k = typed_bytes('\r', end);  // what Enter sends
  line.append(reinterpret_cast<const char*>(end), k);
  if (!write_port(line.data(), line.size()))
    script_raise(L, "sendln: the port did not take the bytes");
  lua_pushboolean(L, 1);
  return 1;
}

// A pattern argument: a string (plain text) or {lua = "..."}.
bool read_pattern(lua_State* L, int idx, ScriptPattern* p) {
  if (lua_type(L, idx) == LUA_TSTRING) {
    p->text = lua_tostring(L, idx);
    p->lua = false;
    return true;
  }
  if (!lua_istable(L, idx)) return false;
  lua_getfield(L, idx, "lua");
  const bool is_lua = lua_type(L, -1) == LUA_TSTRING;
  if (is_lua) {
    p->text = lua_tostring(L, -1);
    p->lua = true;
  }
  lua_pop(L, 1);
  return is_lua;
}

int push_match(lua_State* L, int index, const ScriptMatch& m) {
  ScriptContext& c = script_context();
  const std::string_view all = c.window.from(c.window.start());
  const std::size_t s = m.start - c.window.start();
  c.before.assign(all.substr(0, s));
  lua_pushinteger(L, index);
  lua_pushlstring(L, all.data() + s, m.end - m.start);
  for (const std::string& cap : m.captures) lua_pushlstring(L, cap.data(), cap.size());
  c.window.consume(m.end - c.window.start());
  return 2 + static_cast<int>(m.captures.size());
}

int script_expect(lua_State* L) {
  const int n = lua_gettop(L);
  std::vector<ScriptPattern> patterns;
  int options = 0;
  for (int i = 1; i <= n; ++i) {
    ScriptPattern p;
    if (read_pattern(L, i, &p)) {
      patterns.push_back(std::move(p));
    } else if (lua_istable(L, i) && i == n) {
      options = i;
    } else {
      script_raise(L, "expect: argument %d is no pattern (text, or {lua = \"...\"})", i);
    }
  }
  if (patterns.empty()) script_raise(L, "expect: no pattern");
  const long timeout = timeout_field(L, options);
  ScriptMatch best;
  int found = 0;
  // Of the patterns that match, the one whose match starts first wins (the
  // first given on a tie), so what comes first in the text is answered first.
  const auto any = [&] {
    found = 0;
    for (std::size_t k = 0; k < patterns.size(); ++k) {
      ScriptMatch m;
      if (!script_find(patterns[k], &m)) continue;
      if (found == 0 || m.start < best.start) {
        best = std::move(m);
        found = static_cast<int>(k) + 1;
      }
    }
    return found != 0;
  };
  const Waited w = wait_for(L, timeout, any);
  if (w != Waited::READY) return push_failure(L, w);
  return push_match(L, found, best);
}

int script_read_line(lua_State* L) {
  const long timeout = timeout_field(L, lua_istable(L, 1) ? 1 : 0);
  ScriptContext& c = script_context();
  std::size_t lf = std::string_view::npos;
  const Waited w = wait_for(L, timeout, [&] {
    lf = c.window.unread().find('\n');
    return lf != std::string_view::npos;
  });
  if (w != Waited::READY) return push_failure(L, w);
  std::string_view line = c.window.unread().substr(0, lf);
  if (!line.empty() && line.back() == '\r') line.remove_suffix(1);
  lua_pushlstring(L, line.data(), line.size());
  c.window.consume(lf + 1);
  return 1;
}

int script_read(lua_State* L) {
  const bool opts = lua_istable(L, 1);
  const long timeout = timeout_field(L, opts ? 1 : 0);
  const double max = script_number_field(L, opts ? 1 : 0, "max", 0);
  ScriptContext& c = script_context();
  const Waited w = wait_for(L, timeout, [&] { return !c.window.unread().empty(); });
  if (w != Waited::READY) return push_failure(L, w);
  std::string_view got = c.window.unread();
  if (max >= 1 && static_cast<double>(got.size()) > max)
    got = got.substr(0, static_cast<std::size_t>(max));
  lua_pushlstring(L, got.data(), got.size());
  c.window.consume(got.size());
  return 1;
}

int script_sleep(lua_State* L) {
  const long ms = limit_ms(luaL_checknumber(L, 1));
  if (ms < 0) script_raise(L, "sleep: seconds, 0 or more");
  const TimePoint start = PlatformClock::now();
  const auto spent = [&] { return static_cast<long>((PlatformClock::now() - start).count()); };
  for (;;) {
    const Waited w = wait_for(L, ms - spent(), [] { return false; });
    if (w == Waited::STOPPED) return push_failure(L, w);
    if (w == Waited::TIMEOUT) break;
    // A lost port ends no sleep: it goes on, looking for a stop now and then.
    if (spent() >= ms) break;
    sleep_for(Millis(std::min(LOST_LOOK_MS, ms - spent())));
  }
  lua_pushboolean(L, 1);
  return 1;
}

int script_on(lua_State* L) {
  ScriptTrigger t;
  if (!read_pattern(L, 1, &t.pattern)) script_raise(L, "on: a pattern (text, or {lua = \"...\"})");
  if (!lua_isfunction(L, 2)) script_raise(L, "on: a function to run");
  ScriptContext& c = script_context();
  lua_pushvalue(L, 2);
  t.function_ref = luaL_ref(L, LUA_REGISTRYINDEX);
  t.id = c.next_trigger++;
  t.scanned = c.window.start();  // what the script has not read yet counts
  t.pattern.searched = t.scanned;
  c.triggers.push_back(std::move(t));
  lua_pushinteger(L, c.triggers.back().id);
  return 1;
}

int script_off(lua_State* L) {
  const lua_Integer id = luaL_checkinteger(L, 1);
  ScriptContext& c = script_context();
  for (auto it = c.triggers.begin(); it != c.triggers.end(); ++it) {
    if (it->id != id) continue;
    luaL_unref(L, LUA_REGISTRYINDEX, it->function_ref);
    c.triggers.erase(it);
    lua_pushboolean(L, 1);
    return 1;
  }
  lua_pushboolean(L, 0);
  return 1;
}

int script_before(lua_State* L) {
  const std::string& b = script_context().before;
  lua_pushlstring(L, b.data(), b.size());
  return 1;
}

}  // namespace

void register_wait_functions(lua_State* L) {
  static const luaL_Reg FUNCTIONS[] = {
      {"send", script_guarded<script_send>},
      {"sendln", script_guarded<script_sendln>},
      {"expect", script_guarded<script_expect>},
      {"read", script_guarded<script_read>},
      {"read_line", script_guarded<script_read_line>},
      {"sleep", script_guarded<script_sleep>},
      {"on", script_guarded<script_on>},
      {"off", script_guarded<script_off>},
      {"before", script_guarded<script_before>},
      {nullptr, nullptr},
  };
  lua_pushglobaltable(L);
  luaL_setfuncs(L, FUNCTIONS, 0);
  lua_pop(L, 1);
}
