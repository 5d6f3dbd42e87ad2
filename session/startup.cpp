#include "session/startup.hpp"

#include <cstdio>
#include <cstring>
#include <new>
#include <string>

#include "keys/key_help.hpp"
#include "keys/keyboard_loop.hpp"
#include "keys/zmodem_auto.hpp"
#include "line/key_sender.hpp"
#include "line/line_controls.hpp"
#include "line/line_setup.hpp"
#include "line/port_argument.hpp"
#include "line/port_report.hpp"
#include "line/port_wait.hpp"
#include "line/port_watch.hpp"
#include "line/shared_state.hpp"
#include "line/status_line.hpp"
#include "options/host_options.hpp"
#include "options/session_options.hpp"
#include "platform/clock.hpp"
#include "platform/console_print.hpp"
#include "platform/file_failure.hpp"
#include "platform/standard_streams.hpp"
#include "platform/thread.hpp"
#include "receive/capture_file.hpp"
#include "receive/host_reply.hpp"
#include "receive/receive_loop.hpp"
#include "receive/receive_view.hpp"
#include "receive/received_tap.hpp"
#include "session/auto_connect.hpp"
#include "session/batch_mode.hpp"
#include "session/options.hpp"
#include "session/profiles.hpp"
#include "session/rs485_option.hpp"
#include "session/script_options.hpp"
#include "session/share_server.hpp"
#include "transfer/kermit/kermit_auto.hpp"

const char* const USAGE_TEXT =
    "\nLarkpin - usage is:\r\n\n\tLarkpin COMx:baudrate,parity,databits,stopbits\n\twhere:\n\t\t "
    "COMx     = COM1, COM2, or COM3\n\t\t baudrate = 300,1200,2400,4800,9600, or 19200\n\t\t "
    "parity   = N,O,E,M, or S\n\t\t databits = 5,6,7, or 8\n\t\t stopbits = 1 or 2\r\n";

namespace {

// The receive thread and the keyboard (transmit) thread.
Thread receive_thread;
Thread transmit_thread;

PortSpec port_spec;

bool banner_pending = false;

// The banner, once, where the program's lines go.
void say_banner() {
  if (!banner_pending) return;
  banner_pending = false;
  out_printf("Larkpin version 1.5beta\n");
  out_printf("A full-screen serial terminal with XModem, YModem and ZModem file transfer\n");
}

// The usage text, the lines on what else is taken, and the reason when one
// argument caused it.
int usage(const char* reason) {
  say_banner();
  out_printf("%s\n", USAGE_TEXT);
  print_usage_extension();
  if (reason != nullptr && reason[0] != '\0') out_printf("%s\n", reason);
  return 1;
}

char reason[200];

// The console's answer (0, or 1 to 3 as open_console gives them) told on a line;
// returns 0 when the console can be had, else 1.
int refuse_console(int rc) {
  switch (rc) {
    case 0:
      return 0;
    case 1:
      err_printf("\nLarkpin needs a terminal: standard input and output must both be one\n");
      return 1;
    case 3:
      err_printf("\nLarkpin cannot start its console thread\n");
      return 1;
    default:
      err_printf("\nLarkpin cannot use this terminal (is TERM set to a known type?)\n");
      return 1;
  }
}

// The keys that end the program as the user types them: Alt-X, or the command
// prefix and X.
const char* exit_key_label() {
  static char label[16];
  const KeyCommand* exit_row = find_command_letter('X');
  if (exit_row == nullptr) return "Alt-X";
  command_key_label(*exit_row, label, sizeof label);
  return label;
}

// What an option asked for in place of the terminal; false when it asked nothing.
bool run_option_action() {
  switch (option_action()) {
    case OptionAction::HELP:
      print_help();
      return true;
    case OptionAction::VERSION:
      return true;  // the banner is the version
    case OptionAction::LIST:
      print_port_list();
      return true;
    case OptionAction::RUN:
      break;
  }
  return false;
}

// The capture file's refusal, with the reason read off the name as it stands.
int refuse_capture(const char* name) {
  err_printf("\nErr: %s\n", name);
  err_printf("%s\n", file_failure_reason(name, true));
  return 1;
}

// A script that does not read or compile is refused before the port is
// touched, with its "FILE:LINE: message".
int refuse_script() {
  if (script_file().empty() || script_hooks.compiles == nullptr) return 0;
  std::string why;
  if (script_hooks.compiles(script_file(), &why)) return 0;
  err_printf("\n%s\n", why.c_str());
  return EXIT_SCRIPT_ERROR;
}

}  // namespace

int start_up(int argc, char** argv, int (*check_console)(), int (*open_console)(),
             void (*close_console)()) {
  int first = 1;
  take_host_environment();  // the command line's options take precedence
  const USHORT options_rc = take_options(argc, argv, &first, reason, sizeof reason);
  // Without a screen standard output carries the received bytes alone: the
  // program's own lines, the banner first, go to standard error.
  decide_batch_run(!script_file().empty());
  if (batch_run()) messages_to_standard_error(true);
  // A profile may still name a script, which makes a run whose standard output
  // is no terminal one without a screen: its banner waits for the profile.
  banner_pending = true;
  if (options_rc != 0 || option_action() != OptionAction::RUN || batch_run() ||
      standard_output_is_terminal())
    say_banner();
  if (options_rc != 0) return usage(reason);
  apply_host_options();
  if (run_option_action()) return START_UP_ENDED;
  const int operands = argc - first;
  if (operands >= 2 && misplaced_option(argc, argv, first, reason, sizeof reason))
    return usage(reason);
  // With --auto no port need be named: the defaults alone are the session.
  const bool auto_alone = operands == 0 && auto_pick() != AutoPick::NONE;
  if ((operands != 1 && operands != 2) && !auto_alone)
    return usage(operands > 2 ? "too many arguments" : nullptr);
  // The configuration file's defaults and profile, under the command line's options.
  static SessionChoice choice;
  const char* operand = auto_alone ? DEFAULT_SECTION : argv[first];
  if (load_session_choice(operand, &choice, reason, sizeof reason) != 0) {
    say_banner();
    err_printf("\n%s\n", reason);
    return 1;
  }
  apply_host_options();
  decide_batch_run(!script_file().empty());  // a profile may name the script
  if (batch_run()) messages_to_standard_error(true);
  if (batch_run()) receive_hooks.output = batch_received;
  say_banner();
  char* port_arg = choice.port_arg.data();
  const char* capture_name = operands == 2            ? argv[first + 1]
                             : choice.capture.empty() ? nullptr
                                                      : choice.capture.c_str();
  const USHORT parsed =
      parse_port_spec(port_arg, port_spec.device_name, &port_spec.bit_rate, &port_spec.parity,
                      &port_spec.data_bits, &port_spec.stop_bits);
  if (parsed == 1 && choice.bare_name && !name_kept_as_given(port_arg) &&
      std::strlen(argv[first]) > DEVICE_NAME_MAX) {
    // Too long for a device name: a profile's name mistyped, told as the user typed it.
    note_program_name(argv[0]);
    err_printf("\nError opening port");
    print_unknown_name(argv[first]);
    return 1;
  }
  if (parsed != 0) return usage(describe_rejected_field(port_arg, parsed, reason, sizeof reason));
  if (session_options.bit_rate != 0) port_spec.bit_rate = session_options.bit_rate;
  if (auto_pick() != AutoPick::NONE && !choice.auto_port) {
    std::snprintf(reason, sizeof reason,
                  "port: %.80s (--auto chooses the port: name a profile without one, or none)",
                  port_spec.device_name);
    return usage(reason);
  }
  // "larkpin PORT 9600" means the rate, not a capture file named 9600.
  if (operands == 2 && all_digits(argv[first + 1])) {
    if (port_has_settings(argv[first]))
      std::snprintf(reason, sizeof reason,
                    "capture file: %.20s (only digits: a bit rate goes in the port argument)",
                    argv[first + 1]);
    else
      std::snprintf(reason, sizeof reason,
                    "capture file: %.20s (only digits: for the bit rate write %.80s:%.20s)",
                    argv[first + 1], argv[first], argv[first + 1]);
    return usage(reason);
  }
  // Everything that can refuse the run does so before the port is touched: a run
  // that never starts must not leave the device at new settings.
  if (!batch_run() && check_console != nullptr && refuse_console(check_console()) != 0) return 1;
  if (const int rc = refuse_script(); rc != 0) return rc;
  if (capture_name != nullptr && file_open_refused(capture_name, true))
    return refuse_capture(capture_name);

  note_program_name(argv[0]);
  // From here SIGINT and SIGTERM end a run without a screen as its end does,
  // the port given back, even one that comes while the port is being opened.
  if (batch_run() && watch_stop_signals(stop_on_signal)) {
    err_printf("\nCan't watch for SIGINT and SIGTERM\n");
    return 1;
  }
  if (choice.auto_port) {
    const USHORT chosen = choose_auto_port(port_spec.device_name, sizeof port_spec.device_name);
    if (chosen != 0) return chosen == 2 ? START_UP_ENDED : 1;  // the user's ending is no failure
  }
  note_reliable_port(port_spec.device_name);
  if (open_port_waiting(port_spec.device_name, &com_handle)) {
    err_printf("\nError opening port");
    print_open_failure(port_spec.device_name, choice.bare_name ? operand : nullptr);
    return 1;
  }
  if (setup_line(port_spec.bit_rate, port_spec.parity, port_spec.data_bits, port_spec.stop_bits) !=
      0) {
    err_printf("\nPort setup error\n");  // the shell's prompt starts on a line of its own
    return 1;
  }
  if (apply_rs485() != 0) return 1;
  if (open_share() != 0) return 1;

  {
    // No other thread runs yet; the capture is the port owner's all the same.
    PortOwnership own(port_owner);
    if (capture_name != nullptr) {
      if (const std::error_code ec = open_capture(capture_name)) {
        err_printf("\nErr: %s\n%s\n", capture_name, capture_failure(capture_name, ec));
        return 1;
      }
    } else {
      capture_state.on = false;
    }
  }

  port_watch_reset();
  receive_view_reset();
  status_line_start(port_spec.bit_rate, port_spec.parity, port_spec.data_bits, port_spec.stop_bits,
                    capture_name);
  if (!batch_run() && refuse_console(open_console ? open_console() : 0) != 0) return 1;
  // A failure from here on is told after the terminal is given back, where the
  // user sees it, not on the console's screen that closes with it.
  const auto give_back_console = [close_console] {
    if (close_console) close_console();
  };

  // Each thread runs on a stack of the system's size, far more than these
  // blocks hold; they are still taken, so a start-up short of memory fails here
  // with its own message and exit code.
  static unsigned char* stacks[2];
  stacks[0] = new (std::nothrow) unsigned char[THREAD_STACK_SIZE];
  stacks[1] = new (std::nothrow) unsigned char[THREAD_STACK_SIZE];
  if (stacks[0] == nullptr || stacks[1] == nullptr) {
    give_back_console();
    out_printf("Unable to allocate stacks\n");
    return 2;
  }
  // Said before the receive thread starts: the host's text comes after it, never
  // inside it.
  zmodem_home_note();
  if (!batch_run()) out_printf("%s will end this program\n", exit_key_label());
  host_reply_install();
  // The script sees the host's text from the receive thread's first round.
  if (!script_file().empty() && script_hooks.start != nullptr) received_tap_open();
  if (receive_thread.start(com_receive_loop)) {
    give_back_console();
    out_printf("Can't create COM receive thread\n");
    return 1;
  }
  if (host_reply_start()) {
    give_back_console();
    out_printf("Can't create COM reply thread\n");
    return 1;
  }
  exit_sem.set();
  if (run_end_asked()) exit_sem.clear();  // a signal during the start
  if (transmit_thread.start(keyboard_loop)) {
    give_back_console();
    out_printf("Can't create COM transmit thread\n");
    return 1;
  }
  if (key_sender_start()) {
    give_back_console();
    out_printf("Can't create COM key sender thread\n");
    return 1;
  }
  if (batch_run() && batch_start(!script_file().empty())) {
    out_printf("Can't create the batch threads\n");
    return 1;
  }
  if (!script_file().empty() && script_hooks.start != nullptr &&
      script_hooks.start(script_file(), true, script_run_always())) {
    give_back_console();
    out_printf("Can't create the script thread\n");
    return 1;
  }
  (void)start_modem_watch();  // without it the status line only misses the modem lines
  if (start_share_thread() != 0) out_printf("Can't create the share thread\n");
  receive_thread.set_time_critical(1);
  transmit_thread.set_time_critical(2);
  return 0;
}

void shut_down() {
  if (script_hooks.stop) script_hooks.stop();
  batch_stop();
  transmit_thread.stop();
  receive_thread.stop();
  stop_modem_watch();
  host_reply_stop();
  key_sender_stop();
  (void)port_close(com_handle);
  close_share();
  receive_capture_finish();
  sleep_for(Millis(100));
}

void run_until_exit() {
  (void)exit_sem.wait_clear();
  shut_down();
  end_process(run_exit_code());
}
