/*
 * Turns command-line arguments and LARKPIN_UTF8 into settings for the session. Most handlers store
 * into session_options, but the scrollback limit goes straight to scrollback_set_limit. The
 * whole-argument functions split off the option's name and leave the value to the same handlers
 * the table uses. apply_host_options then passes the encoding and size to the console, so a
 * setting changed after it does not reach the screen from here.
 */
#include "options/host_options.hpp"

#include <cstdlib>
#include <cstring>

#include "options/session_options.hpp"
#include "platform/console.hpp"
#include "term/screen_size.hpp"
#include "term/scrollback.hpp"

bool take_utf8_option(const char*) {
  session_options.utf8 = true;
  return true;
}

bool take_backspace_option(const char* value) {
  if (value == nullptr) return false;
  if (std::strcmp(value, "del") == 0) {
    session_options.backspace_del = true;
  } else if (std::strcmp(value, "bs") == 0) {
    session_options.backspace_del = false;
  } else {
    return false;
  }
  return true;
}

bool take_scrollback_lines(const char* value) {
  // strtoull would itself accept leading blanks and a sign, so the first character has to be a
  // digit.
  if (value == nullptr || *value < '0' || *value > '9') return false;
  char* end = nullptr;
  const unsigned long long n = std::strtoull(value, &end, 10);
  // "500x" leaves end on the x and is refused before the limit is touched.
  if (*end != '\0' || n > SCROLLBACK_MAX_LINES) return false;
  scrollback_set_limit(static_cast<std::size_t>(n));
  return true;
}

bool take_size_option(const char* value) {
  return value != nullptr && parse_screen_size(value, &session_options.size);
}

namespace {
// The value after "--NAME=" in arg, or null when arg is not that option.
const char* value_of(const char* arg, const char* name) {
  const std::size_t n = std::strlen(name);
  // The tests run in this order so that arg[2 + n] is read only once the prefix has matched, which
  // keeps it inside the string.
  if (arg == nullptr || std::strncmp(arg, "--", 2) != 0 || std::strncmp(arg + 2, name, n) != 0 ||
      arg[2 + n] != '=')
    return nullptr;
  // For "--backspace=del" n is 9, so this is arg + 12, the d of "del".
  return arg + 3 + n;
}
}  // namespace

bool take_host_option(const char* arg) {
  if (arg != nullptr && std::strcmp(arg, "--utf8") == 0) return take_utf8_option(nullptr);
  const char* value = value_of(arg, "backspace");
  return value != nullptr && take_backspace_option(value);
}

bool take_scrollback_option(const char* arg) {
  const char* value = value_of(arg, "scrollback");
  return value != nullptr && take_scrollback_lines(value);
}

void take_host_environment() {
  const char* v = std::getenv("LARKPIN_UTF8");
  if (v == nullptr) return;
  if (std::strcmp(v, "1") == 0) session_options.utf8 = true;
  if (std::strcmp(v, "0") == 0) session_options.utf8 = false;
}

void apply_host_options() {
  screen_set_utf8(session_options.utf8);
  console_set_screen_size(session_options.size);
}
