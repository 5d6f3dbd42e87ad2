/*
 * Parses the dashed arguments in front of the port and prints the help from the same table, so a
 * new row in OPTIONS is both accepted and listed. take_options walks the arguments, take_one
 * matches each to a row and calls its handler at once. Handlers that ask for a report instead of a
 * session only record it in the shared action, which option_action hands out after parsing.
 */
#include "core/options.hpp"

#include <cstdio>
#include <cstring>

#include "core/host_options.hpp"
#include "core/key_help.hpp"
#include "core/port_report.hpp"
#include "core/startup.hpp"
#include "platform/console_print.hpp"

namespace {

struct OptionEntry {
  const char* long_name;   // without the "--"
  char short_name;         // 0 when there is none
  const char* value_name;  // the value's name in the help; null for an option without one
  // Gets the value's text, or null when value_name is null; returning false makes take_one refuse
  // the option.
  bool (*take)(const char* arg);
  const char* help;
};

constexpr OptionEntry OPTIONS[] = {
    {"help", 'h', nullptr, take_help_option, "show this help and end"},
    {"version", 'V', nullptr, take_version_option, "show the version and end"},
    {"list", 'l', nullptr, take_list_option, "list the serial ports and who holds them, and end"},
    {"all", 0, nullptr, take_list_all_option, "with --list: every pseudo-terminal, held or not"},
    {"utf8", 0, nullptr, take_utf8_option, "the host speaks UTF-8 (also LARKPIN_UTF8=1)"},
    {"backspace", 0, "del|bs", take_backspace_option,
     "Backspace sends DEL (0x7F) or BS (0x08, the default)"},
    {"scrollback", 0, "N", take_scrollback_lines,
     "keep N lines that scroll off the top (10000; 0: none)"},
};

OptionAction action = OptionAction::RUN;

void ask(OptionAction a) {
  // The first request wins: "--version --help" leaves VERSION.
  if (action == OptionAction::RUN) action = a;
}

// The length is compared first because name may run on into "=value", and so that a mere prefix
// such as "back" does not match "backspace".
const OptionEntry* find_long(const char* name, std::size_t len) {
  for (const OptionEntry& o : OPTIONS)
    if (std::strlen(o.long_name) == len && std::strncmp(o.long_name, name, len) == 0) return &o;
  return nullptr;
}

const OptionEntry* find_short(char c) {
  for (const OptionEntry& o : OPTIONS)
    if (o.short_name != 0 && o.short_name == c) return &o;
  return nullptr;
}

// One option at argv[*i]; moves *i past it and its value. False with reason set
// when it is not acceptable.
bool take_one(int argc, char** argv, int* i, char* reason, std::size_t n) {
  const char* text = argv[*i];
  const OptionEntry* o = nullptr;
  const char* value = nullptr;
  bool inline_value = false;
  // Accepts "--name", "--name=value" and "-c". A lone "-" or joined letters such as "-lh" match no
  // form, leave o null and are reported as unknown.
  if (text[1] == '-') {
    const char* name = text + 2;
    const char* eq = std::strchr(name, '=');
    o = find_long(name, eq ? static_cast<std::size_t>(eq - name) : std::strlen(name));
    if (eq) {
      value = eq + 1;
      inline_value = true;
    }
  } else if (text[1] != '\0' && text[2] == '\0') {
    o = find_short(text[1]);
  }
  if (o == nullptr) {
    std::snprintf(reason, n, "option: %s (unknown)", text);
    return false;
  }
  if (o->value_name == nullptr && inline_value) {
    std::snprintf(reason, n, "option: %s (takes no value)", text);
    return false;
  }
  // The value is the next argument, whatever it starts with. For "--scrollback 500" at index 1, *i
  // becomes 2 here and 3 at the end, the argument after the value.
  if (o->value_name != nullptr && !inline_value) {
    if (*i + 1 >= argc) {
      std::snprintf(reason, n, "option: %s (needs a value: %s)", text, o->value_name);
      return false;
    }
    value = argv[++*i];
  }
  // Takes effect immediately, so options ahead of a refused one stay applied.
  if (!o->take(value)) {
    std::snprintf(reason, n, "option: %s (value not accepted: %s)", text, value ? value : "");
    return false;
  }
  ++*i;
  return true;
}

}  // namespace

bool take_help_option(const char*) {
  ask(OptionAction::HELP);
  return true;
}

bool take_version_option(const char*) {
  ask(OptionAction::VERSION);
  return true;
}

bool take_list_option(const char*) {
  ask(OptionAction::LIST);
  return true;
}

USHORT take_options(int argc, char** argv, int* first, char* reason, std::size_t n) {
  int i = 1;
  // Stops at the first argument without a dash, so options after the port are not looked at. With
  // "--utf8 COM1:9600,N,8,1" *first becomes 2; on failure it is left unset.
  while (i < argc && argv[i][0] == '-') {
    if (std::strcmp(argv[i], "--") == 0) {
      ++i;
      break;
    }
    if (!take_one(argc, argv, &i, reason, n)) return 1;
  }
  *first = i;
  return 0;
}

OptionAction option_action() {
  return action;
}

void reset_options() {
  action = OptionAction::RUN;
  // Settings made by the other handlers, such as UTF-8, are not reset here.
  reset_list_all();
}

void print_usage_extension() {
  out_printf("Also: any other bit rate the device takes (115200, 460800, 1000000, ...);\n");
  out_printf("a device path as the port, case kept (/dev/ttyUSB0, /dev/serial/by-id/...);\n");
  // The usage line names the options with a short form; --help shows them all.
  out_printf("options before the port:");
  for (const OptionEntry& o : OPTIONS)
    if (o.short_name != 0) out_printf(" --%s", o.long_name);
  out_printf(" (larkpin --help).\n");
}

void print_help() {
  out_printf("%s\n", USAGE_TEXT);
  print_usage_extension();
  out_printf("\nOptions:\n");
  for (const OptionEntry& o : OPTIONS) {
    char left[40];
    // Blanks stand in for a missing short form so the long names line up. "--backspace=del|bs"
    // with its four blanks is 22 characters, exactly the column's width; a longer entry would push
    // its help text to the right.
    std::snprintf(left, sizeof left, "%c%c%s--%s%s%s", o.short_name ? '-' : ' ',
                  o.short_name ? o.short_name : ' ', o.short_name ? ", " : "  ", o.long_name,
                  o.value_name ? "=" : "", o.value_name ? o.value_name : "");
    out_printf("  %-22s %s\n", left, o.help);
  }
  out_printf("\nKeys:\n");
  for (int i = 0; i < KEY_HELP_COUNT; ++i) {
    const KeyHelp& k = KEY_HELP[i];
    const char* second = std::strchr(k.help, '\n');
    if (!second) {
      out_printf("  %-8s %s\n", k.key, k.help);
      continue;
    }
    // The precision stops the output before the newline; the second part is printed under an empty
    // key to keep the column.
    out_printf("  %-8s %.*s\n", k.key, static_cast<int>(second - k.help), k.help);
    out_printf("  %-8s %s\n", "", second + 1);
  }
}
