/*
 * Keeps the script and batch options in file-level variables, which the handlers write and the
 * getters read back. A handler that refuses its value changes nothing, and an option taken again
 * replaces what it set before.
 */
#include "session/script_options.hpp"

#include <cmath>
#include <cstdlib>
#include <cstring>

ScriptHooks script_hooks = {};

namespace {
std::string file;
bool always = false;
bool batch = false;
long exit_after = -1;
constexpr double EXIT_AFTER_MAX_S = 86400;
}  // namespace

bool take_script_option(const char* value) {
  if (value == nullptr || value[0] == '\0') return false;
  file = value;
  return true;
}

bool take_script_run_option(const char* value) {
  if (value == nullptr) return false;
  if (std::strcmp(value, "once") == 0) {
    always = false;
    return true;
  }
  if (std::strcmp(value, "always") == 0) {
    always = true;
    return true;
  }
  return false;
}

bool take_batch_option(const char*) {
  batch = true;
  return true;
}

bool take_exit_after_option(const char* value) {
  if (value == nullptr || value[0] == '\0') return false;
  char* end = nullptr;
  const double s = std::strtod(value, &end);
  // Written as !(s >= 0) so that NaN, which strtod accepts as "nan", is refused too; infinity
  // fails the upper limit.
  if (end == value || *end != '\0' || !(s >= 0) || s > EXIT_AFTER_MAX_S) return false;
  // "1.5" becomes 1500; the largest value, 86400000, fits a 32-bit long.
  exit_after = std::lround(s * 1000);
  return true;
}

const std::string& script_file() {
  return file;
}

bool script_run_always() {
  return always;
}

bool batch_asked() {
  return batch;
}

long exit_after_ms() {
  return exit_after;
}

void reset_script_options() {
  file.clear();
  always = false;
  batch = false;
  exit_after = -1;
}
