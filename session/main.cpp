// larkpin [options] PORT:baudrate,parity,databits,stopbits [capture-file]
#include "keys/exec_command.hpp"
#include "keys/keyboard_loop.hpp"
#include "keys/receive_command.hpp"
#include "keys/send_command.hpp"
#include "keys/zmodem_auto.hpp"
#include "modem/dialer.hpp"
#include "modem/settings_command.hpp"
#include "platform/linux/curses_console.hpp"
#include "platform/linux/terminal_check.hpp"
#include "platform/thread.hpp"
#include "receive/receive_loop.hpp"
#include "script/script_engine.hpp"
#include "script/script_runner.hpp"
#include "session/script_options.hpp"
#include "session/share_server.hpp"
#include "session/startup.hpp"
#include "transfer/upload.hpp"

namespace {

int check_terminal_console() {
  return console_check();
}

int open_terminal_console() {
  return console_open();
}

// The commands and watchers the lower layers call but cannot include.
void install_commands() {
  command_keys = CommandKeys{};
  command_keys.receive = receive_command;
  command_keys.dial = dial_command;
  command_keys.send = send_command;
  command_keys.thread_start = [] {
    reset_protocol_choice();
    reset_send_choice();
    exec_start_command();
  };
  command_keys.upload = [](char mode) { upload_file(mode); };
  command_keys.settings = settings_command;
  command_keys.zmodem_start = zmodem_start_command;
  receive_hooks = ReceiveHooks{share_received, zmodem_watch, nullptr};
  command_keys.script = script_key_command;
  script_hooks.compiles = script_compiles;
  script_hooks.start = start_script;
  script_hooks.stop = stop_script_thread;
}

}  // namespace

int main(int argc, char** argv) {
  install_commands();
  console_claim_terminal();
  const int rc = start_up(argc, argv, check_terminal_console, open_terminal_console, console_close);
  if (rc == START_UP_ENDED) return 0;
  if (rc != 0) {
    console_close();  // a failure after the console opened gives the terminal back
    // A worker thread may already run (the receive thread when the keyboard thread
    // failed): the process ends without static destructors under its feet.
    end_process(rc);
  }
  run_until_exit();
}
