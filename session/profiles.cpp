#include "session/profiles.hpp"

#include <ini.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "line/port_argument.hpp"
#include "platform/clock.hpp"
#include "platform/file_failure.hpp"
#include "platform/file_target.hpp"
#include "platform/text_file.hpp"
#include "receive/capture_file.hpp"
#include "session/auto_connect.hpp"
#include "session/options.hpp"

namespace {

// What the parser is given: the file's text, handed over a line at a time so
// each setting's line number is known (the library does not pass it on).
struct Reading {
  std::string text;
  std::size_t at = 0;
  int line = 0;
  ProfileFile* file;
  int bad_line = 0;  // the first line a setting was refused on, and why
  std::string why;
  int long_line = 0;     // a line too long for the parser's buffer, where reading stopped
  std::size_t room = 0;  // the characters of a line the parser's buffer holds
};

char text_at(const Reading& r, std::size_t i) {
  return i < r.text.size() ? r.text[i] : '\0';
}

// One whole line at a time, so the parser's line numbers are the file's. A line
// the parser's buffer (num bytes) cannot hold ends the reading: cut, its tail
// would be read as a line of its own.
char* next_line(char* str, int num, void* stream) {
  auto* r = static_cast<Reading*>(stream);
  if (r->at >= r->text.size() || num < 2) return nullptr;
  const std::size_t end = r->text.find('\n', r->at);
  const std::size_t stop = end == std::string::npos ? r->text.size() : end + 1;
  const std::size_t room = static_cast<std::size_t>(num - 1);
  r->room = room;
  std::size_t k = stop - r->at;
  // Without its line end it may still fit; the parser takes a line without one.
  if (k > room && end != std::string::npos) --k;
  if (k > room && end != std::string::npos && text_at(*r, end - 1) == '\r') --k;
  if (k > room) {
    r->long_line = r->line + 1;
    return nullptr;
  }
  std::memcpy(str, r->text.data() + r->at, k);
  str[k] = '\0';
  r->at = stop;
  ++r->line;
  return str;
}

// The line (from 1) that offset in text lies on.
int line_of(const std::string& text, std::size_t offset) {
  int line = 1;
  for (std::size_t i = 0; i < offset && i < text.size(); ++i)
    if (text[i] == '\n') ++line;
  return line;
}

// Why a setting is not acceptable; empty when it is.
std::string check_setting(const char* key, const char* value) {
  if (std::strcmp(key, "port") == 0 || std::strcmp(key, "capture") == 0)
    return value[0] == '\0' ? std::string(key) + ": empty" : std::string();
  if (std::strcmp(key, "settings") == 0) {
    std::string arg = std::string("X:") + value;
    PortSpec spec{};
    const USHORT rc = parse_port_spec(arg.data(), spec.device_name, &spec.bit_rate, &spec.parity,
                                      &spec.data_bits, &spec.stop_bits);
    if (rc == 0) return {};
    char field[160];
    std::string again = std::string("X:") + value;
    return std::string("settings: ") +
           describe_rejected_field(again.c_str(), rc, field, sizeof field);
  }
  if (!is_setting_name(key)) return std::string("unknown setting: ") + key;
  return {};
}

int on_setting(void* user, const char* section, const char* name, const char* value) {
  auto* r = static_cast<Reading*>(user);
  // The lines before the first section count as the defaults.
  const std::string sect = section[0] ? section : DEFAULT_SECTION;
  std::vector<ProfileSection>& sections = r->file->sections;
  if (sections.empty() || sections.back().name != sect) sections.push_back({sect, {}});
  if (name == nullptr) return 1;  // a section of its own
  const std::string why = check_setting(name, value);
  if (!why.empty()) {
    if (r->bad_line == 0) {
      r->bad_line = r->line;
      r->why = why;
    }
    return 0;
  }
  sections.back().entries.push_back({name, value, r->line});
  return 1;
}

bool read_whole(const std::string& path, std::string* text, bool* missing) {
  // Only a name that is not there is no file; one that cannot be looked up (a
  // loop of links, a folder that cannot be searched) is told.
  FileTarget target;
  *missing = !file_target(nullptr, path.c_str(), &target) && !target.exists;
  if (*missing) return false;
  // Binary: text mode would end the file at a Ctrl-Z byte without a word.
  TextFile file;
  if (file.open(path.c_str(), false)) return false;
  unsigned char buf[4096];
  for (;;) {
    std::size_t got = 0;
    if (file.read(buf, &got)) return false;
    if (got == 0) break;
    text->append(reinterpret_cast<const char*>(buf), got);
  }
  return true;
}

const ProfileSection* find_section(const ProfileFile& file, const char* name) {
  const ProfileSection* found = nullptr;
  for (const ProfileSection& s : file.sections)
    if (s.name == name) found = &s;  // the last of a repeated name
  return found;
}

// The entries of the defaults, then those of the profile: a later one of the
// same key wins.
std::vector<ProfileEntry> merged(const ProfileFile& file, const ProfileSection* profile) {
  std::vector<ProfileEntry> out;
  auto add = [&](const ProfileSection& s) {
    for (const ProfileEntry& e : s.entries) {
      bool replaced = false;
      for (ProfileEntry& o : out)
        if (o.key == e.key) o = e, replaced = true;
      if (!replaced) out.push_back(e);
    }
  };
  for (const ProfileSection& s : file.sections)
    if (s.name == DEFAULT_SECTION) add(s);
  if (profile != nullptr) add(*profile);
  return out;
}

const ProfileEntry* entry(const std::vector<ProfileEntry>& entries, const char* key) {
  for (const ProfileEntry& e : entries)
    if (e.key == key) return &e;
  return nullptr;
}

}  // namespace

std::string config_file_path() {
  const char* xdg = std::getenv("XDG_CONFIG_HOME");
  if (xdg != nullptr && xdg[0] == '/') return std::string(xdg) + "/larkpin/config";
  const char* home = std::getenv("HOME");
  if (home != nullptr && home[0] != '\0') return std::string(home) + "/.config/larkpin/config";
  return {};
}

USHORT read_profile_file(const std::string& path, ProfileFile* file, char* reason, std::size_t n) {
  *file = ProfileFile{};
  if (path.empty()) return 0;
  Reading r;
  r.file = file;
  bool missing = false;
  if (!read_whole(path, &r.text, &missing)) {
    if (missing) return 0;
    std::snprintf(reason, n, "%s: cannot be read (%s)", path.c_str(),
                  file_failure_reason(path.c_str(), false));
    return 2;
  }
  file->path = path;
  const std::size_t ctrl_z = r.text.find('\x1A');
  const int bad = ini_parse_stream(next_line, &r, on_setting, &r);
  // The first fault in the file is told, whichever kind it is.
  int first = bad;
  if (r.long_line != 0 && (first == 0 || r.long_line < first)) first = r.long_line;
  const int ctrl_z_line = ctrl_z == std::string::npos ? 0 : line_of(r.text, ctrl_z);
  if (ctrl_z_line != 0 && (first == 0 || ctrl_z_line < first)) first = ctrl_z_line;
  if (first == 0) return 0;
  if (first == ctrl_z_line) {
    std::snprintf(reason, n, "%s:%d: a Ctrl-Z byte (0x1A), which is no text", path.c_str(), first);
  } else if (first == r.long_line && first != bad) {
    std::snprintf(reason, n, "%s:%d: longer than %zu characters", path.c_str(), first, r.room);
  } else if (bad == r.bad_line)
    std::snprintf(reason, n, "%s:%d: %s", path.c_str(), bad, r.why.c_str());
  else
    std::snprintf(reason, n, "%s:%d: not a setting (NAME = VALUE) nor a [section]", path.c_str(),
                  bad);
  return 1;
}

bool port_has_settings(const char* port_arg) {
  const char* scheme = std::strstr(port_arg, "://");
  if (scheme != nullptr && !is_unix_socket_name(port_arg)) {
    int colons = 0;
    int depth = 0;  // inside an IPv6 address's brackets
    for (const char* p = scheme + 3; *p; ++p) {
      if (*p == '[') ++depth;
      if (*p == ']' && depth > 0) --depth;
      if (*p == ':' && depth == 0) ++colons;
    }
    return colons >= 2;
  }
  const char* colon = std::strrchr(port_arg, ':');
  if (colon == nullptr) return false;
  if (!name_kept_as_given(port_arg)) return true;
  if (is_unix_socket_name(port_arg) && colon - port_arg < 5) return false;  // unix:PATH
  if (is_by_id_part_name(port_arg) && colon - port_arg < 3) return false;   // id:PART
  // usb:VID:PID:SERIAL ends in a field of its own: only settings with their
  // commas follow it.
  if (is_usb_identity_name(port_arg)) return std::strchr(colon, ',') != nullptr;
  // A path may hold ':' itself (/dev/serial/by-path/...-0:1.2:1.0-port0).
  return std::strchr(colon, ',') != nullptr || all_digits(colon + 1);
}

USHORT choose_session(const ProfileFile& file, const char* operand, SessionChoice* choice,
                      char* reason, std::size_t n) {
  *choice = SessionChoice{};
  const ProfileSection* profile =
      std::strcmp(operand, DEFAULT_SECTION) == 0 ? nullptr : find_section(file, operand);
  const std::vector<ProfileEntry> entries = merged(file, profile);
  for (const ProfileEntry& e : entries) {
    if (e.key == "port" || e.key == "settings" || e.key == "capture") continue;
    if (option_given(e.key.c_str())) continue;
    if (take_setting(e.key.c_str(), e.value.c_str()) != 0) {
      std::snprintf(reason, n, "%s:%d: %s: value not accepted: %s", file.path.c_str(), e.line,
                    e.key.c_str(), e.value.c_str());
      return 1;
    }
  }
  const ProfileEntry* port = profile ? entry(profile->entries, "port") : nullptr;
  const bool defaults_alone = std::strcmp(operand, DEFAULT_SECTION) == 0;
  if (port == nullptr && (profile != nullptr || defaults_alone) && auto_pick() != AutoPick::NONE) {
    choice->auto_port = true;
    operand = AUTO_PORT_NAME;
  } else if (profile != nullptr && port == nullptr) {
    const int line = profile->entries.empty() ? 0 : profile->entries.front().line;
    std::snprintf(reason, n, "%s:%d: profile %s has no port", file.path.c_str(), line, operand);
    return 1;
  }
  choice->port_arg = port ? port->value : operand;
  choice->bare_name = profile == nullptr && !choice->auto_port && !name_kept_as_given(operand) &&
                      std::strchr(operand, ':') == nullptr;
  if (!port_has_settings(choice->port_arg.c_str())) {
    const ProfileEntry* settings = entry(entries, "settings");
    choice->port_arg += ':';
    choice->port_arg += settings ? settings->value.c_str() : DEFAULT_SETTINGS;
  }
  if (const ProfileEntry* capture = entry(entries, "capture"))
    choice->capture = expand_time_pattern(capture->value.c_str());
  return 0;
}

USHORT load_session_choice(const char* operand, SessionChoice* choice, char* reason,
                           std::size_t n) {
  ProfileFile file;
  if (read_profile_file(config_file_path(), &file, reason, n) != 0) return 1;
  return choose_session(file, operand, choice, reason, n);
}
