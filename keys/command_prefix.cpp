#include "keys/command_prefix.hpp"

#include <atomic>
#include <cstdio>

#include "line/status_line.hpp"
#include "platform/console_print.hpp"

UCHAR command_prefix_key = 0;

namespace {
std::atomic<bool> started{false};  // the status line reads it
char name[8] = "";

bool is_prefix(const KBDKEYINFO& key) {
  return command_prefix_key != 0 && key.chChar == command_prefix_key;
}
}  // namespace

bool take_command_key_option(const char* value) {
  if (value == nullptr) return false;
  const char* rest = nullptr;
  if ((value[0] == 'C' || value[0] == 'c') && value[1] == '-') {
    rest = value + 2;
  } else if (value[0] == '^') {
    rest = value + 1;
  } else if ((value[0] == 'C' || value[0] == 'c') && (value[1] == 't' || value[1] == 'T') &&
             (value[2] == 'r' || value[2] == 'R') && (value[3] == 'l' || value[3] == 'L') &&
             value[4] == '-') {
    rest = value + 5;
  }
  if (rest == nullptr || rest[0] == '\0' || rest[1] != '\0') return false;
  UCHAR c = static_cast<UCHAR>(rest[0]);
  if (c >= 'a' && c <= 'z') c = static_cast<UCHAR>(c - ('a' - 'A'));
  // Esc starts the keys' own sequences; Ctrl-H, Ctrl-I and Ctrl-M are what
  // Backspace, Tab and Enter send, which would reach the host only typed twice.
  if (c < '@' || c > '_' || c == '@' || c == '[' || c == 'H' || c == 'I' || c == 'M') return false;
  command_prefix_key = static_cast<UCHAR>(c & 0x1F);
  std::snprintf(name, sizeof name, "Ctrl-%c", c);
  started = false;
  status_line_set_help_key(command_prefix_help_key);
  return true;
}

void command_prefix_help_key(char* text, std::size_t size) {
  // Between the prefix and its letter the line asks for the letter.
  if (command_prefix_started())
    std::snprintf(text, size, "%s: which command?", command_prefix_name());
  else if (command_prefix_key != 0)
    std::snprintf(text, size, "%s H help", command_prefix_name());
  else
    std::snprintf(text, size, "Alt-H help");
}

const char* command_prefix_name() {
  return command_prefix_key != 0 ? name : "";
}

PrefixStep command_prefix_step(const KBDKEYINFO& key) {
  if (command_prefix_key == 0) return PrefixStep::NOT_PREFIXED;
  if (started) {
    started = false;
    return is_prefix(key) ? PrefixStep::SEND_PREFIX : PrefixStep::COMMAND;
  }
  if (!is_prefix(key)) return PrefixStep::NOT_PREFIXED;
  started = true;
  return PrefixStep::STARTED;
}

char command_prefix_letter(const KBDKEYINFO& key) {
  const UCHAR c = key.chChar;
  if (c >= 'a' && c <= 'z') return static_cast<char>(c - ('a' - 'A'));
  if (c >= 'A' && c <= 'Z') return static_cast<char>(c);
  // Not Ctrl-H, I, J and M: those are Backspace, Tab and Enter.
  if (c >= 1 && c <= 26 && c != 8 && c != 9 && c != 10 && c != 13)
    return static_cast<char>('A' + c - 1);
  return 0;
}

bool command_prefix_started() {
  return started;
}

void command_prefix_reset() {
  started = false;
}

void print_command_prefix_help() {
  if (command_prefix_key == 0) {
    out_printf("  Commands: the Alt keys, PgDn, PgUp (--command-key=C-a gives them to the host)\n");
    return;
  }
  const char* p = command_prefix_name();
  out_printf("  Commands: %s, then the letter or the command's own key (PgDn, PgUp);\n", p);
  out_printf("  %s twice sends %s; PgUp and PgDn go to the host as ESC [ 5 ~ and\n", p, p);
  out_printf("  ESC [ 6 ~, Alt with a key as ESC and the key\n");
}
