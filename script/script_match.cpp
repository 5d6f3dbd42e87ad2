// Matching the received bytes: the plain and Lua patterns of expect and on,
// and the triggers run over each new piece.
#include <lauxlib.h>
#include <lua.h>

#include <algorithm>

#include "receive/received_tap.hpp"
#include "script/script_context.hpp"

namespace {

// A Lua trigger whose pattern has not matched looks back at most this far.
constexpr std::size_t LUA_TRIGGER_LOOK_BACK = 64 * 1024;

// string.find(hay, pattern, 1) as the script started with it; true with the
// match relative to hay's start.
bool lua_find(lua_State* L, std::string_view hay, const std::string& pattern, ScriptMatch* m) {
  const int top = lua_gettop(L);
  lua_rawgeti(L, LUA_REGISTRYINDEX, script_context().find_ref);
  lua_pushlstring(L, hay.data(), hay.size());
  lua_pushlstring(L, pattern.data(), pattern.size());
  if (lua_pcall(L, 2, LUA_MULTRET, 0) != LUA_OK) {
    // A pattern that is not well formed: told with the script's line.
    const std::string why = lua_tostring(L, -1) != nullptr ? lua_tostring(L, -1) : "bad pattern";
    lua_settop(L, top);
    script_raise(L, "pattern \"%s\": %s", pattern.c_str(), why.c_str());
  }
  const int results = lua_gettop(L) - top;
  if (results < 2 || lua_isnil(L, top + 1)) {
    lua_settop(L, top);
    return false;
  }
  m->start = static_cast<std::size_t>(lua_tointeger(L, top + 1) - 1);
  m->end = static_cast<std::size_t>(lua_tointeger(L, top + 2));
  m->captures.clear();
  for (int i = top + 3; i <= lua_gettop(L); ++i) {
    std::size_t n = 0;
    const char* s = lua_tolstring(L, i, &n);  // a position capture is a number
    m->captures.emplace_back(s != nullptr ? std::string(s, n) : std::string());
  }
  lua_settop(L, top);
  return true;
}

// Looks for p in the window from absolute position from; moves p.searched on.
bool find_from(ScriptPattern& p, std::size_t from, ScriptMatch* m) {
  ScriptContext& c = script_context();
  const MatchWindow& w = c.window;
  from = std::max(from, w.start());
  if (!p.lua) {
    const std::size_t at = find_plain(w, p.text, std::max(from, p.searched));
    if (at == std::string_view::npos) {
      // What may still begin a match later is looked at again, no more.
      const std::size_t keep = p.text.empty() ? 0 : p.text.size() - 1;
      p.searched = std::max(from, w.end() >= keep ? w.end() - keep : 0);
      return false;
    }
    m->start = at;
    m->end = at + p.text.size();
    m->captures.clear();
    return true;
  }
  if (!lua_find(c.L, w.from(from), p.text, m)) return false;
  m->start += from;
  m->end += from;
  return true;
}

void run_trigger(int id, const ScriptMatch& m) {
  ScriptContext& c = script_context();
  lua_State* L = c.L;
  auto it = std::find_if(c.triggers.begin(), c.triggers.end(),
                         [&](const ScriptTrigger& t) { return t.id == id; });
  if (it == c.triggers.end()) return;
  const std::string_view all = c.window.from(m.start);
  lua_rawgeti(L, LUA_REGISTRYINDEX, it->function_ref);
  lua_pushlstring(L, all.data(), m.end - m.start);
  for (const std::string& cap : m.captures) lua_pushlstring(L, cap.data(), cap.size());
  c.in_trigger = true;
  const int rc = lua_pcall(L, 1 + static_cast<int>(m.captures.size()), 0, 0);
  c.in_trigger = false;
  if (rc != LUA_OK) throw ScriptRaise{};  // its error, with its own place, ends the script
}

// Each trigger over what came since it last looked, every match in turn.
void run_triggers() {
  ScriptContext& c = script_context();
  if (c.in_trigger) return;
  std::vector<int> ids;
  for (const ScriptTrigger& t : c.triggers) ids.push_back(t.id);
  for (int id : ids) {
    for (;;) {
      auto it = std::find_if(c.triggers.begin(), c.triggers.end(),
                             [&](const ScriptTrigger& t) { return t.id == id; });
      if (it == c.triggers.end()) break;
      const std::size_t end = c.window.end();
      std::size_t from = it->scanned;
      if (it->pattern.lua && end - from > LUA_TRIGGER_LOOK_BACK) from = end - LUA_TRIGGER_LOOK_BACK;
      ScriptMatch m;
      if (!find_from(it->pattern, from, &m)) break;
      it->scanned = m.end > m.start ? m.end : m.end + 1;  // an empty match moves on
      it->pattern.searched = it->scanned;
      run_trigger(id, m);
    }
  }
}

}  // namespace

bool script_find(ScriptPattern& p, ScriptMatch* m) {
  return find_from(p, script_context().window.start(), m);
}

void script_pull() {
  ScriptContext& c = script_context();
  std::string got;
  if (received_tap_take(got) == 0) return;
  c.window.append(got);
  run_triggers();
}
