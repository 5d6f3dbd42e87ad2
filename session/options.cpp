/*
 * Reads the command line's options by one table and prints their help from the same table.
 * take_options walks the arguments before the port, hands each value to its row's handler and
 * notes the option's name. take_setting passes a named setting to the same handlers, and
 * option_given tells which names the command line already set. Help, version and list only record
 * an action, which option_action reports once parsing is done. All this state is file-level and
 * lasts until reset_options.
 */
#include "session/options.hpp"

#include <cstdio>
#include <cstring>

#include "keys/command_prefix.hpp"
#include "keys/exec_command.hpp"
#include "keys/key_help.hpp"
#include "keys/zmodem_auto.hpp"
#include "line/paced_output.hpp"
#include "line/port_report.hpp"
#include "options/host_options.hpp"
#include "options/session_options.hpp"
#include "platform/console_print.hpp"
#include "session/auto_connect.hpp"
#include "session/rs485_option.hpp"
#include "session/script_options.hpp"
#include "session/share_server.hpp"
#include "session/startup.hpp"
#include "transfer/kermit/kermit_auto.hpp"
#include "transfer/kermit/kermit_send.hpp"
#include "transfer/zmodem/zmodem_receive.hpp"

namespace {

// One row serves parsing, settings and help alike. take gets null when no value was given and
// returns false to refuse what it got.
struct OptionEntry {
  const char* long_name;   // without the "--"
  char short_name;         // 0 when there is none
  const char* value_name;  // the value's name in the help; null for an option without one
  bool (*take)(const char* arg);
  const char* help;
};

// Searches go from the top and stop at the first match, so a long or short name used twice would
// hide the later row. The help lists the rows in this order.
constexpr OptionEntry OPTIONS[] = {
    {"help", 'h', nullptr, take_help_option, "show this help and end"},
    {"version", 'V', nullptr, take_version_option, "show the version and end"},
    {"list", 'l', nullptr, take_list_option, "list the serial ports and who holds them, and end"},
    {"baud", 'b', "RATE", take_baud_option, "bit rate, over the port argument's (-b 9600 PORT)"},
    {"all", 0, nullptr, take_list_all_option,
     "with --list: terminal sessions' pseudo-terminals too"},
    {"utf8", 0, nullptr, take_utf8_option, "the host speaks UTF-8 (also LARKPIN_UTF8=1)"},
    {"backspace", 0, "del|bs", take_backspace_option,
     "Backspace sends DEL (0x7F) or BS (0x08, the default)"},
    {"size", 0, "auto|CxR", take_size_option, "screen: the terminal's, followed (auto); or 80x25"},
    {"scrollback", 0, "N", take_scrollback_lines,
     "keep N lines that scroll off the top (10000; 0: none)"},
    {"command-key", 0, "C-a", take_command_key_option,
     "a command is this key, then its letter (Ctrl-A X)"},
    {"download-dir", 0, "DIR", take_download_dir_option,
     "host-started downloads go to DIR (current directory)"},
    {"no-zmodem-auto", 0, nullptr, take_no_zmodem_auto_option,
     "the host's sz and rz start no ZModem by themselves"},
    {"zmodem-resume", 0, nullptr, take_zmodem_resume_option,
     "sz -r resumes a part a failed ZModem receive left"},
    {"no-auto-start", 0, nullptr, take_no_auto_start_option,
     "the host starts no ZModem or Kermit transfer by itself"},
    {"reliable", 0, nullptr, take_reliable_option, "the line loses nothing: Kermit may stream"},
    {"kermit-resend", 0, nullptr, take_kermit_resend_option,
     "Kermit sends go on from the part the receiver has"},
    {"flow", 0, "rts|xon|none", take_flow_option,
     "flow control: RTS/CTS, XON/XOFF or none (the default)"},
    {"enter", 0, "cr|lf|crlf", take_enter_option, "what Enter sends (cr, the default)"},
    {"echo", 0, nullptr, take_echo_option, "show typed characters (Alt-E toggles)"},
    {"lf-crlf", 0, nullptr, take_lf_crlf_option, "show a received LF as CR LF"},
    {"cr-crlf", 0, nullptr, take_cr_crlf_option, "show a received CR as CR LF"},
    {"cr-ignore", 0, nullptr, take_cr_ignore_option, "do not show a received CR"},
    {"timestamp", 0, "[delta]", take_timestamp_option,
     "stamp each received line (delta: seconds since start)"},
    {"capture-timestamps", 0, nullptr, take_capture_timestamps_option,
     "the capture file gets the timestamps too"},
    {"wait", 0, nullptr, take_wait_option, "wait for a port that is not there yet"},
    {"auto", 0, "new|latest", take_auto_option,
     "the port: the serial device plugged in next, or last"},
    {"auto-dir", 0, "DIR", take_auto_dir_option,
     "with --auto: terminals DIR's links lead to count too"},
    {"exec", 0, "COMMAND", take_exec_option,
     "run COMMAND on the line once the port is open (Alt-O)"},
    {"rs485", 0, "[MODE]", take_rs485_option, "RS-485 half duplex by the driver (MODE below)"},
    {"share", 0, "SPEC", take_share_option, "others join: unix:PATH or tcp:[HOST:]PORT"},
    {"share-read-only", 0, nullptr, take_share_read_only_option,
     "with --share: the clients only see"},
    {"script", 0, "FILE", take_script_option, "run the Lua script FILE once the port is open"},
    {"script-run", 0, "once|always", take_script_run_option, "always: again after a reconnect"},
    {"batch", 0, nullptr, take_batch_option,
     "no screen: received bytes to stdout, stdin to the port"},
    {"exit-after", 0, "SECONDS", take_exit_after_option,
     "--batch, no script: end after stdin, a quiet line"},
    {"char-delay", 0, "MS", take_char_delay_option,
     "wait MS after each byte typed, pasted or uploaded"},
    {"line-delay", 0, "MS", take_line_delay_option, "wait MS more after each line end sent"},
};

OptionAction action = OptionAction::RUN;

// The long names of the options the command line gave, which a profile leaves.
constexpr std::size_t GIVEN_MAX = 64;
// These point at the table's own names, not into argv, so they stay valid whatever becomes of the
// arguments.
const char* given[GIVEN_MAX];
std::size_t given_count = 0;

// A value name in brackets ("[delta]") marks a value that may be left out.
bool value_optional(const OptionEntry& o) {
  return o.value_name != nullptr && o.value_name[0] == '[';
}

// The first request wins: after --version --help the action is still VERSION.
void ask(OptionAction a) {
  if (action == OptionAction::RUN) action = a;
}

// name need not end at len: for "baud=9600" len is 4. Comparing the lengths first keeps a mere
// beginning such as "ba" from matching baud.
const OptionEntry* find_long(const char* name, std::size_t len) {
  for (const OptionEntry& o : OPTIONS)
    if (std::strlen(o.long_name) == len && std::strncmp(o.long_name, name, len) == 0) return &o;
  return nullptr;
}

// 0 marks a row without a short form, so such rows are passed over.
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
  // Short options cannot be joined to a value or to each other: -b9600 has a third character, so
  // no row is looked up and it is refused as unknown. A lone "-" ends the same way.
  if (text[1] == '-') {
    const char* name = text + 2;
    // The name ends at the first '=', so a value may hold more of them: --exec=a=b gives the name
    // exec and the value a=b.
    const char* eq = std::strchr(name, '=');
    o = find_long(name, eq ? static_cast<std::size_t>(eq - name) : std::strlen(name));
    if (eq) {
      // "--name=" gives an empty string here, not null, so a handler can tell it from an option
      // without a value.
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
  // An optional value is taken only after '='. In "--rs485 PORT" the next argument therefore stays
  // the port, and the handler gets null.
  if (o->value_name != nullptr && !inline_value && !value_optional(*o)) {
    if (*i + 1 >= argc) {
      std::snprintf(reason, n, "option: %s (needs a value: %s)", text, o->value_name);
      return false;
    }
    // The next argument is taken as it stands, even when it starts with '-'.
    value = argv[++*i];
  }
  if (!o->take(value)) {
    std::snprintf(reason, n, "option: %s (value not accepted: %s)", text, value ? value : "");
    return false;
  }
  // Noted only once the handler has accepted the value, and by its long name even when the short
  // form was typed.
  if (given_count < GIVEN_MAX) given[given_count++] = o->long_name;
  // The index stands on the option or on its separate value, so one more step passes both cases.
  ++*i;
  return true;
}

}  // namespace

// The argument is ignored, since help, version and list have no value name and so get null.
// Parsing goes on after them, so a bad option further on still makes take_options fail.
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

// Returns 0 with first set to the index of the port, which equals argc when no operand follows. On
// 1 first is left unset and reason holds the message, while the options before the bad one have
// already taken effect.
USHORT take_options(int argc, char** argv, int* first, char* reason, std::size_t n) {
  int i = 1;
  while (i < argc && argv[i][0] == '-') {
    // This test must come before take_one, which would look up an empty name and refuse it.
    if (std::strcmp(argv[i], "--") == 0) {
      ++i;
      break;
    }
    if (!take_one(argc, argv, &i, reason, n)) return 1;
  }
  *first = i;
  return 0;
}

bool misplaced_option(int argc, char** argv, int first, char* reason, std::size_t n) {
  // After "--" every argument is an operand, a name that starts with '-' too.
  if (first > 1 && std::strcmp(argv[first - 1], "--") == 0) return false;
  // Starts behind the port itself and stops at the first option found. A lone "-" is let through
  // as an operand.
  for (int i = first + 1; i < argc; ++i) {
    const char* text = argv[i];
    if (text[0] != '-' || text[1] == '\0') continue;
    // The option as it is written before the port, with its value when that is
    // the next argument.
    const OptionEntry* o = nullptr;
    // With '=' the value is already part of text, so no row is needed. An unknown option also
    // leaves o null and is shown without a value.
    if (text[1] == '-' && std::strchr(text, '=') == nullptr)
      o = find_long(text + 2, std::strlen(text + 2));
    else if (text[1] != '-' && text[2] == '\0')
      o = find_short(text[1]);
    // For "PORT -b 9600" this is true and the message suggests "larkpin -b 9600 PORT".
    const bool separate_value =
        o != nullptr && o->value_name != nullptr && !value_optional(*o) && i + 1 < argc;
    std::snprintf(reason, n,
                  "%s: an option after the port (options go before it: larkpin %s%s%s PORT)", text,
                  text, separate_value ? " " : "", separate_value ? argv[i + 1] : "");
    return true;
  }
  return false;
}

OptionAction option_action() {
  return action;
}

void reset_options() {
  action = OptionAction::RUN;
  // The count alone says which entries of given are valid, so the pointers need no clearing.
  given_count = 0;
  reset_list_all();
  reset_auto_options();
  reset_script_options();
}

// Asks by long name, so -b on the command line is found as "baud".
bool option_given(const char* long_name) {
  for (std::size_t k = 0; k < given_count; ++k)
    if (std::strcmp(given[k], long_name) == 0) return true;
  return false;
}

// Returns 0 when the setting is accepted, 1 when the name is no setting and 2 when the value is
// refused. Help, version and list are barred because they ask for an action instead of setting
// anything. value must not be null, as it is compared at once.
USHORT take_setting(const char* long_name, const char* value) {
  const OptionEntry* o = find_long(long_name, std::strlen(long_name));
  if (o == nullptr || o->take == take_help_option || o->take == take_version_option ||
      o->take == take_list_option)
    return 1;
  const bool yes = std::strcmp(value, "yes") == 0 || std::strcmp(value, "true") == 0 ||
                   std::strcmp(value, "on") == 0 || std::strcmp(value, "1") == 0;
  const bool no = std::strcmp(value, "no") == 0 || std::strcmp(value, "false") == 0 ||
                  std::strcmp(value, "off") == 0 || std::strcmp(value, "0") == 0;
  // Here a yes or no word switches the option: timestamp with "yes" calls the handler with null,
  // "delta" goes on to the handler as text, and echo with "delta" gives 2.
  if (o->value_name == nullptr || value_optional(*o)) {
    // No is accepted without calling the handler, because null, all that a valueless option's
    // handler is given, means on.
    if (no) return 0;
    if (yes) return o->take(nullptr) ? 0 : 2;
    if (o->value_name == nullptr) return 2;
  }
  // Where a value is required the yes and no words have no special meaning: scrollback with "0"
  // reaches its handler as "0".
  return o->take(value) ? 0 : 2;
}

// Must bar the same three handlers as take_setting, so that a name accepted here does not give 1
// there.
bool is_setting_name(const char* long_name) {
  const OptionEntry* o = find_long(long_name, std::strlen(long_name));
  return o != nullptr && o->take != take_help_option && o->take != take_version_option &&
         o->take != take_list_option;
}

void print_usage_extension() {
  out_printf("Also: any other bit rate the device takes (115200, 460800, 1000000, ...);\n");
  out_printf("a device path as the port, case kept (/dev/ttyUSB0, /dev/serial/by-id/...);\n");
  // The usage line names the options with a short form; --help shows them all.
  out_printf("options before the port:");
  // With the present table this prints --help, --version, --list and --baud.
  for (const OptionEntry& o : OPTIONS)
    if (o.short_name != 0) out_printf(" --%s", o.long_name);
  out_printf(" (larkpin --help).\n");
}

void print_help() {
  out_printf("%s\n", USAGE_TEXT);
  print_usage_extension();
  out_printf("\nOptions:\n");
  for (const OptionEntry& o : OPTIONS) {
    // The longest row, --script-run=once|always with its indent, takes 28 characters; snprintf
    // would cut one over 39. A row wider than the 22 columns below pushes its help text to the
    // right.
    char left[40];
    const bool optional = value_optional(o);  // shown as --name[=value]
    // The prefix is four characters wide with or without a short form ("-h, " or blanks), which
    // lines up the long names. An optional value name brings its own closing bracket: "[delta]"
    // loses its first character after "[=" and gives --timestamp[=delta].
    std::snprintf(left, sizeof left, "%c%c%s--%s%s%s%s", o.short_name ? '-' : ' ',
                  o.short_name ? o.short_name : ' ', o.short_name ? ", " : "  ", o.long_name,
                  optional ? "[" : "", o.value_name ? "=" : "",
                  o.value_name ? o.value_name + (optional ? 1 : 0) : "");
    out_printf("  %-22s %s\n", left, o.help);
  }
  out_printf("\n--rs485 MODE: rts-on-send (the default) or rts-after-send, delay-before=MS,\n");
  out_printf("delay-after=MS (0 to 1000), rx-during-tx, separated by commas.\n");
  out_printf("\nScripts (--script, Alt-G) are Lua 5.4: send, sendln, expect, before, read_line,\n");
  out_printf("read, sleep, on, off, send_break, dtr, rts, pulse, line, lines, send_files,\n");
  out_printf("receive_files, capture, timestamps, screen, status, exit; each is told with an\n");
  out_printf("example in man larkpin (SCRIPTS) and the README. --batch (BATCH there): the\n");
  out_printf("script's exit(n) is the exit status, an error in it 3.\n");
  out_printf("\nPorts on a server or a socket: rfc2217://HOST:PORT, tcp://HOST:PORT,\n");
  out_printf("unix:PATH (a UNIX socket, as QEMU's -serial unix:PATH,server).\n");
  out_printf("A USB serial device by identity: usb:VID:PID[:SERIAL], or id:PART, a part of\n");
  out_printf("its /dev/serial/by-id name no other device's holds (a plain NAME that is no\n");
  out_printf("device is tried so too). With --auto give no port, or a profile without one.\n");
  out_printf("\nA port without settings opens at 115200,N,8,1. A NAME alone opens the profile\n");
  out_printf("[NAME] of $XDG_CONFIG_HOME/larkpin/config (else ~/.config/larkpin/config);\n");
  out_printf("the command line's options win over the profile's, the profile over [default].\n");
  out_printf("PORT:RATE alone opens at RATE,N,8,1; -b RATE sets the rate over every other.\n");
  out_printf("\nKeys:\n");
  print_command_prefix_help();
  for (int i = 0; i < KEY_TABLE_COUNT; ++i) {
    const KeyCommand& k = KEY_TABLE[i];
    // A key without help text is left out of the list.
    if (k.help == nullptr) continue;
    char key[16];
    command_key_label(k, key, sizeof key);
    const char* second = std::strchr(k.help, '\n');
    if (!second) {
      out_printf("  %-8s %s\n", key, k.help);
      continue;
    }
    // The help text is one string with line breaks inside, so the precision ends the print before
    // the first break: for "ab\ncde" it is 2.
    out_printf("  %-8s %.*s\n", key, static_cast<int>(second - k.help), k.help);
    // Each further line goes under the first, however many there are.
    for (const char* line = second + 1; line != nullptr;) {
      const char* next = std::strchr(line, '\n');
      const int n = next ? static_cast<int>(next - line) : static_cast<int>(std::strlen(line));
      out_printf("  %-8s %.*s\n", "", n, line);
      // Null after the last line ends the loop. A text that ends in a line break still gets one
      // empty row.
      line = next ? next + 1 : nullptr;
    }
  }
}
