// The script's functions on the line and the session: the control lines, the
// line's set-up, the transfers, the capture, the stamps, the screen and the
// status line. What the keys' commands do runs where they run (the keyboard
// thread), through the same procedures and with the same lines on the screen.
#include <lauxlib.h>
#include <lua.h>

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

#include "keys/keyboard_jobs.hpp"
#include "line/line_controls.hpp"
#include "line/line_window.hpp"
#include "line/shared_state.hpp"
#include "line/status_line.hpp"
#include "options/session_options.hpp"
#include "platform/console.hpp"
#include "platform/console_print.hpp"
#include "platform/file_failure.hpp"
#include "receive/capture_file.hpp"
#include "script/script_context.hpp"
#include "term/cell.hpp"
#include "transfer/kermit/kermit_receive.hpp"
#include "transfer/kermit/kermit_send.hpp"
#include "transfer/xymodem/receiver.hpp"
#include "transfer/xymodem/sender.hpp"
#include "transfer/zmodem/zmodem_receive.hpp"
#include "transfer/zmodem/zmodem_send.hpp"

namespace {

// What a script gets back from most of these functions: true alone on success, or nil and the
// reason, so assert(dtr(true)) stops the script with why as its message. On success why is not
// looked at.
int push_result(lua_State* L, bool ok, const std::string& why) {
  if (ok) {
    lua_pushboolean(L, 1);
    return 1;
  }
  lua_pushnil(L);
  lua_pushstring(L, why.c_str());
  return 2;
}

// A control request's result as a script sees it.
int push_control(lua_State* L, const std::error_code& e) {
  if (!e) return push_result(L, true, "");
  // The one code given a text of its own; other failures keep the system's wording.
  return push_result(L, false, e == std::errc::not_supported ? NOT_POSSIBLE_TEXT : e.message());
}

// An absent or nil argument gives fallback, which is not held to the range; 1 and 60000 pass, 0
// and 60001 raise. The checks raise Lua's own way, skipping C++ destructors, so the callers run
// this before they make an object that needs destroying.
ULONG ms_arg(lua_State* L, int idx, ULONG fallback) {
  if (lua_isnoneornil(L, idx)) return fallback;
  const lua_Integer ms = luaL_checkinteger(L, idx);
  if (ms < 1 || ms > 60000) luaL_argerror(L, idx, "milliseconds, 1 to 60000");
  return static_cast<ULONG>(ms);
}

int script_send_break(lua_State* L) {
  script_check_stop(L);
  const Millis ms(ms_arg(L, 1, BREAK_MS));
  std::error_code e;
  // The job fills e by reference and e is read on the next line: this relies on the call coming
  // back only once the job has run.
  run_on_keyboard_thread([&] { e = send_break(ms); });
  return push_control(L, e);
}

int control_line(lua_State* L, ModemLine line) {
  script_check_stop(L);
  // A call with no argument raises, while an explicit nil passes and means off.
  luaL_checkany(L, 1);
  // Lua's truth, not C's: only false and nil turn the line off, so dtr(0) turns it on.
  const bool on = lua_toboolean(L, 1) != 0;
  std::error_code e;
  run_on_keyboard_thread([&] { e = set_control_line(line, on); });
  return push_control(L, e);
}

int script_dtr(lua_State* L) {
  return control_line(L, ModemLine::DTR);
}

int script_rts(lua_State* L) {
  return control_line(L, ModemLine::RTS);
}

int script_pulse(lua_State* L) {
  script_check_stop(L);
  const Millis ms(ms_arg(L, 1, PULSE_MS));
  std::error_code e;
  run_on_keyboard_thread([&] { e = pulse_control_lines(ms); });
  return push_control(L, e);
}

// One field of line{...} into its text: a number or a string, as the line
// window takes it.
void take_field(lua_State* L, const char* name, char* out, std::size_t n) {
  // A field the script left out is nil and leaves out as it was, so the line keeps that setting.
  lua_getfield(L, 1, name);
  if (!lua_isnil(L, -1)) {
    if (lua_type(L, -1) != LUA_TSTRING && lua_type(L, -1) != LUA_TNUMBER)
      script_raise(L, "line: %s is text or a number", name);
    // lua_tostring turns a number into its text, so rate = 9600 and rate = "9600" give the same
    // field. The copy is made before the pop, while Lua still holds the string.
    std::snprintf(out, n, "%s", lua_tostring(L, -1));
  }
  lua_pop(L, 1);
}

int script_line(lua_State* L) {
  script_check_stop(L);
  luaL_checktype(L, 1, LUA_TTABLE);
  // Starts from the settings in force and lays the named fields over them: line{rate = 9600}
  // changes the rate and hands the other four back as they are. All five are then applied in one
  // job.
  LineFields f = current_line_fields();
  take_field(L, "rate", f.rate, sizeof f.rate);
  take_field(L, "parity", f.parity, sizeof f.parity);
  take_field(L, "data", f.data_bits, sizeof f.data_bits);
  take_field(L, "stop", f.stop_bits, sizeof f.stop_bits);
  take_field(L, "flow", f.flow, sizeof f.flow);
  char message[80] = "";
  USHORT rc = 0;
  run_on_keyboard_thread([&] {
    PortOwnership own(port_owner);
    rc = apply_line_fields(f, message, sizeof message);
  });
  // Shown whether or not the settings were taken; on a failure the same message is also the
  // script's reason.
  script_say(std::string("Line: ") + message);
  return push_result(L, rc == 0, message);
}

int script_lines(lua_State* L) {
  script_check_stop(L);
  std::string text;
  PortResult<ModemLines> out{};
  // Inputs and outputs are read in one job, so no other keyboard job comes between the two
  // readings.
  run_on_keyboard_thread([&] {
    text = modem_lines_text();
    out = port_outputs(com_handle);
  });
  lua_createtable(L, 0, 8);
  // When the outputs can't be read, dtr and rts stay out of the table: the script sees nil, which
  // is not the same as false.
  if (!out.error) {
    lua_pushboolean(L, out.value.has(ModemLine::DTR));
    lua_setfield(L, -2, "dtr");
    lua_pushboolean(L, out.value.has(ModemLine::RTS));
    lua_setfield(L, -2, "rts");
  }
  // The input lines only where the port can tell them (the text names them
  // all, or is empty).
  if (!text.empty()) {
    std::vector<std::string> words;
    for (std::size_t at = 0; at < text.size();) {
      // With no blank left, find gives npos and min makes it the text's end. For "CTS DCD" the
      // first word is 0 to 3, at becomes 4, the second runs to 7, and at = 8 ends the loop.
      const std::size_t blank = std::min(text.find(' ', at), text.size());
      words.push_back(text.substr(at, blank - at));
      at = blank + 1;
    }
    // Compares whole words, so a name inside a longer word does not count.
    const auto has = [&](const char* name) {
      for (const std::string& w : words)
        if (w == name) return true;
      return false;
    };
    // The word looked for and the field it sets. BREAK becomes brk because break is a reserved
    // word in Lua and t.break would not compile. "CTS DCD" gives cts and dcd true, the other three
    // false.
    const char* const NAMES[][2] = {
        {"CTS", "cts"}, {"DSR", "dsr"}, {"DCD", "dcd"}, {"RI", "ri"}, {"BREAK", "brk"}};
    for (const auto& n : NAMES) {
      lua_pushboolean(L, has(n[0]));
      lua_setfield(L, -2, n[1]);
    }
  }
  return 1;
}

// The protocol field's letter, upper case, when it is one of letters.
char protocol_letter(lua_State* L, const char* letters, const char* what) {
  lua_getfield(L, 1, "protocol");
  const char* p = lua_tostring(L, -1);
  char letter = 0;
  // Exactly one character: "ZM" is refused although both letters may be allowed. It also keeps a
  // zero byte from strchr, which would find it at the end of letters.
  if (p != nullptr && std::strlen(p) == 1) {
    letter = p[0] >= 'a' && p[0] <= 'z' ? static_cast<char>(p[0] - 'a' + 'A') : p[0];
    if (std::strchr(letters, letter) == nullptr) letter = 0;
  }
  lua_pop(L, 1);
  // There is no default protocol: a missing field raises just as a wrong letter does.
  if (letter == 0) script_raise(L, "%s: protocol is one of %s", what, letters);
  return letter;
}

// A transfer's end: true, or nil and the last line it showed.
int push_transfer(lua_State* L, bool ok, const std::string& why) {
  // The script is given a reason even when the transfer left no line to quote.
  return push_result(L, ok, why.empty() ? "Transfer failed" : why);
}

int script_send_files(lua_State* L) {
  script_check_stop(L);
  luaL_checktype(L, 1, LUA_TTABLE);
  const char letter = protocol_letter(L, "XCKYGZM", "send_files");
  std::vector<std::string> names;
  const lua_Integer count = luaL_len(L, 1);
  for (lua_Integer i = 1; i <= count; ++i) {
    lua_geti(L, 1, i);
    const char* s = lua_tostring(L, -1);
    if (s == nullptr) script_raise(L, "send_files: file %d is not a name", static_cast<int>(i));
    // Copied, since the pointer from lua_tostring is only good while the value is on the stack,
    // and the pop comes next.
    names.emplace_back(s);
    lua_pop(L, 1);
  }
  // Y, G, Z and M take several names; X, C and K take one. The counts are checked here, before the
  // job, so a wrong call raises with nothing sent.
  const bool batch = letter == 'Y' || letter == 'G' || letter == 'Z' || letter == 'M';
  if (names.empty()) script_raise(L, "send_files: no file named");
  if (!batch && names.size() > 1) script_raise(L, "send_files: XModem sends one file");
  if (names.size() > static_cast<std::size_t>(MAX_SEND_FILES))
    script_raise(L, "send_files: at most %d files", MAX_SEND_FILES);
  // Pointers into names, which must not change or go away until the job is done.
  std::vector<const char*> paths;
  paths.reserve(names.size());
  for (const std::string& n : names) paths.push_back(n.c_str());
  USHORT failed = 0;
  std::string why;
  run_on_keyboard_thread([&] {
    PortOwnership own(port_owner);
    const int k = static_cast<int>(paths.size());
    // Z and M have senders of their own; X, C, K, Y and G share send_files, told apart by the
    // letter.
    failed = letter == 'Z'   ? zmodem_send(paths.data(), k)
             : letter == 'M' ? kermit_send(paths.data(), k)
                             : send_files(paths.data(), k, static_cast<UCHAR>(letter));
    if (failed != 0) {
      // Taken before "Transfer failed" is printed, or the reason could be that line instead of the
      // transfer's own.
      why = last_message_line();
      out_printf("Transfer failed\n");
    }
  });
  return push_transfer(L, failed == 0, why);
}

int script_receive_files(lua_State* L) {
  script_check_stop(L);
  luaL_checktype(L, 1, LUA_TTABLE);
  const char letter = protocol_letter(L, "XCFYGZM", "receive_files");
  const bool batch = letter == 'Y' || letter == 'G' || letter == 'Z' || letter == 'M';
  // A batch protocol takes a directory and may leave it out, which means "."; X, C and F need a
  // file name, and an empty one counts as missing.
  lua_getfield(L, 1, batch ? "dir" : "file");
  const char* given = lua_tostring(L, -1);
  if ((given == nullptr || given[0] == '\0') && !batch)
    script_raise(L, "receive_files: XModem needs file = NAME");
  const std::string name(given != nullptr && given[0] != '\0' ? given : ".");
  lua_pop(L, 1);
  USHORT result = 0;
  std::string why;
  run_on_keyboard_thread([&] {
    PortOwnership own(port_owner);
    if (letter == 'Z') {
      result = zmodem_receive(name.c_str());
    } else if (letter == 'M') {
      result = kermit_receive(name.c_str());
    } else {
      bool next = false;
      // A result of 2 asks for another call, with next true from the second on. 0 ends the loop as
      // success, any other value as failure.
      do {
        result = receive_file(name.c_str(), static_cast<UCHAR>(letter), next);
        next = true;
      } while (result == 2);
    }
    if (result != 0) {
      why = last_message_line();
      out_printf("Transfer failed\n");
    }
  });
  return push_transfer(L, result == 0, why);
}

int script_capture(lua_State* L) {
  script_check_stop(L);
  // Only a literal false closes. capture(nil) and capture(true) go on to luaL_checkstring, which
  // raises.
  const bool close = lua_isboolean(L, 1) && lua_toboolean(L, 1) == 0;
  const char* path = close ? nullptr : luaL_checkstring(L, 1);
  std::string why;
  bool ok = true;
  run_on_keyboard_thread([&] {
    PortOwnership own(port_owner);
    // The open capture is closed first, even when a new path follows: if that one fails to open,
    // no capture is left running. capture(false) with none open still returns true.
    if (capture_state.on) {
      capture_state.on = false;
      capture_state.file.close();
      status_line_set_capture(nullptr);
    }
    if (path != nullptr) {
      if (const std::error_code ec = open_capture(path); !ec) {
        status_line_set_capture(path);
      } else {
        ok = false;
        why = std::string(path) + ": " + capture_failure(path, ec);
      }
    }
  });
  return push_result(L, ok, why);
}

int script_timestamps(lua_State* L) {
  script_check_stop(L);
  luaL_checkany(L, 1);
  const bool on = lua_toboolean(L, 1) != 0;
  // The type is checked first, so strcmp is given a string and never null.
  const bool delta = lua_type(L, 1) == LUA_TSTRING && std::strcmp(lua_tostring(L, 1), "delta") == 0;
  // Only the exact word "delta" picks the time since the start; any other true value, "Delta" or 0
  // included, gives the time of day.
  session_options.timestamps = !on     ? TimestampMode::OFF
                               : delta ? TimestampMode::SINCE_START
                                       : TimestampMode::TIME_OF_DAY;
  lua_pushboolean(L, 1);
  return 1;
}

int script_screen(lua_State* L) {
  script_check_stop(L);
  const int rows = screen_rows();
  std::vector<Cell> cells(static_cast<std::size_t>(screen_cols()));
  lua_createtable(L, rows, 0);
  for (int r = 0; r < rows; ++r) {
    // Only the n cells read are used; the buffer is shared by all rows and may still hold an
    // earlier row's cells after them.
    const int n = console_read_cells(r, 0, cells);
    std::string text;
    for (int c = 0; c < n; ++c) text += cell_utf8(cells[static_cast<std::size_t>(c)]);
    while (!text.empty() && text.back() == ' ') text.pop_back();
    lua_pushlstring(L, text.data(), text.size());
    // Rows count from 0 here and from 1 in Lua. A blank row is stored as "", so the table has no
    // holes and its length is the screen's rows.
    lua_rawseti(L, -2, r + 1);
  }
  return 1;
}

int script_status(lua_State* L) {
  script_check_stop(L);
  // status() and status(nil) count as the empty text. Unlike its neighbours this function returns
  // nothing.
  const char* text = luaL_optstring(L, 1, "");
  set_script_status(text);
  return 0;
}

}  // namespace

void register_line_functions(lua_State* L) {
  // Each function goes through script_guarded, because script_check_stop and script_raise throw
  // and the exception must not reach Lua's frames. The null pair ends the list for luaL_setfuncs.
  static const luaL_Reg FUNCTIONS[] = {
      {"send_break", script_guarded<script_send_break>},
      {"dtr", script_guarded<script_dtr>},
      {"rts", script_guarded<script_rts>},
      {"pulse", script_guarded<script_pulse>},
      {"line", script_guarded<script_line>},
      {"lines", script_guarded<script_lines>},
      {"send_files", script_guarded<script_send_files>},
      {"receive_files", script_guarded<script_receive_files>},
      {"capture", script_guarded<script_capture>},
      {"timestamps", script_guarded<script_timestamps>},
      {"screen", script_guarded<script_screen>},
      {"status", script_guarded<script_status>},
      {nullptr, nullptr},
  };
  lua_pushglobaltable(L);
  luaL_setfuncs(L, FUNCTIONS, 0);
  lua_pop(L, 1);
}
