// larkpin [options] PORT:baudrate,parity,databits,stopbits [capture-file]
#include "platform/linux/curses_console.hpp"
#include "platform/linux/terminal_check.hpp"
#include "platform/thread.hpp"
#include "script/script_runner.hpp"
#include "session/hooks.hpp"
#include "session/startup.hpp"

namespace {

int check_terminal_console() {
  return console_check();
}

int open_terminal_console() {
  return console_open();
}

}  // namespace

int main(int argc, char** argv) {
  install_hooks();
  install_script_hooks();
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
