/*
 * Two flags start off, the environment may set the first, and later arguments overwrite what came
 * before.
 */
#include "core/host_options.hpp"

#include <cstdlib>
#include <cstring>

#include "platform/vio.hpp"

bool host_utf8 = false;
bool host_backspace_del = false;

bool take_host_option(const char* arg) {
  if (std::strcmp(arg, "--utf8") == 0) {
    host_utf8 = true;
  } else if (std::strcmp(arg, "--backspace=del") == 0) {
    host_backspace_del = true;
  } else if (std::strcmp(arg, "--backspace=bs") == 0) {
    host_backspace_del = false;
  } else {
    return false;
  }
  return true;
}

void take_host_environment() {
  const char* v = std::getenv("LARKPIN_UTF8");
  if (v == nullptr) return;
  if (std::strcmp(v, "1") == 0) host_utf8 = true;
  if (std::strcmp(v, "0") == 0) host_utf8 = false;
}

void apply_host_options() {
  // Backspace's flag is not passed on: current_host_key_modes reads it for each key.
  screen_set_utf8(host_utf8);
}
