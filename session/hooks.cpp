/*
 * Fills the two hook tables through which the key and receive code reach the modules above them.
 * command_keys is first set back to its defaults, which drops hooks set earlier, so
 * install_script_hooks has to run after this, as main does.
 */
#include "session/hooks.hpp"

#include "keys/exec_command.hpp"
#include "keys/keyboard_loop.hpp"
#include "keys/receive_command.hpp"
#include "keys/send_command.hpp"
#include "keys/zmodem_auto.hpp"
#include "modem/dialer.hpp"
#include "modem/settings_command.hpp"
#include "receive/receive_loop.hpp"
#include "session/share_server.hpp"
#include "transfer/upload.hpp"

void install_hooks() {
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
  receive_hooks = ReceiveHooks{share_received, zmodem_watch};
}
