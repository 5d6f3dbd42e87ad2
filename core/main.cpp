// larkpin PORT:baudrate,parity,databits,stopbits [capture-file]
#include "core/host_options.hpp"
#include "core/keyboard_loop.hpp"
#include "core/startup.hpp"
#include "modem/dialer.hpp"
#include "platform/linux/curses_console.hpp"
#include "transfer/receive_command.hpp"
#include "transfer/upload.hpp"
#include "ui/settings_form.hpp"

namespace {

int open_terminal_console() {
  return console_open();
}

void install_commands() {
  command_keys = CommandKeys{};
  command_keys.receive = receive_command;
  command_keys.dial = dial_command;
  command_keys.thread_start = reset_protocol_choice;
  command_keys.upload = [](char mode) { upload_file(mode); };
  command_keys.settings = settings_command;
}

// Takes the host options out of the arguments, leaving the rest for start_up.
// (Temporary until the option parser takes them.)
int take_host_options(int argc, char** argv) {
  take_host_environment();
  int kept = 1;
  for (int i = 1; i < argc; ++i) {
    if (!take_host_option(argv[i])) argv[kept++] = argv[i];
  }
  argv[kept] = nullptr;
  apply_host_options();
  return kept;
}

}  // namespace

int main(int argc, char** argv) {
  argc = take_host_options(argc, argv);
  install_commands();
  const int rc = start_up(argc, argv, open_terminal_console);
  if (rc != 0) {
    console_close();  // a failure after the console opened gives the terminal back
    return rc;
  }
  run_until_exit();
}
