#include "keys/keyboard_loop.hpp"

#include <cstring>

#include "keys/command_prefix.hpp"
#include "keys/host_keys.hpp"
#include "keys/key_help.hpp"
#include "keys/keyboard_jobs.hpp"
#include "keys/zmodem_auto.hpp"
#include "line/key_sender.hpp"
#include "line/paced_output.hpp"
#include "line/shared_state.hpp"
#include "line/status_line.hpp"
#include "modem/command_string.hpp"
#include "modem/modem_params.hpp"
#include "platform/console.hpp"
#include "platform/console_print.hpp"
#include "platform/keyboard.hpp"
#include "receive/hex_view.hpp"
#include "receive/host_reply.hpp"
#include "receive/line_ends.hpp"
#include "receive/receive_loop.hpp"
#include "receive/received_tap.hpp"
#include "ui/field_editor.hpp"
#include "ui/scrollback_view.hpp"
#include "ui/window.hpp"

Event exit_sem;
char exit_answer[4] = "Yes";
CommandKeys command_keys = {};

namespace {

// A key's bytes go out in one write, or wait behind the keys a far end that is
// not reading has left waiting; the keyboard never waits for the line. Under
// --char-delay or --line-delay they go out a byte at a time with the waits.
void send_key(const UCHAR* bytes, USHORT n) {
  if (!output_paced()) {
    send_typed_key(bytes, n);
    return;
  }
  if (paced_write(com_handle, {bytes, n}).count == n) return;
  const PortStatus status = port_status(com_handle).value;
  out_printf("\r\nCOM Driver reports error %u\r\n", com_status_byte(status));
  if (status.gone) out_printf("Port lost: key not sent\r\n");
}

// A typed key's bytes: sent, echoed here when --echo asks, and then, when they
// went out at once, the host's echo looked for.
void send_typed(const UCHAR* bytes, std::size_t n) {
  send_key(bytes, static_cast<USHORT>(n));
  echo_typed(bytes, n);
  if (!output_paced() && typed_keys_waiting() == 0) look_for_echo();
}

// A command owns the keyboard: the answers to the host and the typed keys still
// waiting for the line wait until it ends, except for one that runs as it is
// (DIRECT), which takes nothing from them.
void run_command(const KeyCommand& c) {
  if (c.how == CommandRun::DIRECT) {
    c.run();
    return;
  }
  const bool hex = hex_view_pause();  // the command's window is seen, not the hex rows
  begin_command(c.how == CommandRun::PORT_WRITES);
  c.run();
  end_command();
  if (hex) hex_view_resume();
}

// The key after the command prefix: the command of its letter, or the command
// the key starts without the prefix; any other key is dropped.
void run_prefixed_command(const KBDKEYINFO& key) {
  const KeyCommand* c = find_command_key(key);
  if (c == nullptr) {
    const char letter = command_prefix_letter(key);
    if (letter != 0) c = find_command_letter(letter);
  }
  if (c != nullptr) run_command(*c);
}

}  // namespace

void run_dial() {
  if (command_keys.dial) command_keys.dial();
}
void run_receive() {
  if (command_keys.receive) command_keys.receive();
}
void run_send() {
  zmodem_notice_end();
  if (command_keys.send) command_keys.send();
}
void run_text_upload() {
  if (command_keys.upload) command_keys.upload('a');
}
void run_binary_upload() {
  if (command_keys.upload) command_keys.upload('f');
}
void run_script_key() {
  if (command_keys.script) command_keys.script();
}
void run_settings() {
  if (command_keys.settings) command_keys.settings();
}
void run_scrollback() {
  scrollback_command(false);
}
void run_scrollback_page_up() {
  scrollback_command(true);
}

void keyboard_start() {
  load_params();
  window_attr = 0x3E;
  if (command_keys.thread_start) command_keys.thread_start();
  send_modem_string(modem_params[PARAM_INIT]);
}

void exit_command() {
  PortOwnership own(port_owner);
  std::strcpy(exit_answer, "Yes");
  Window w(8, 10, 5, 25, 10, 15, Style::pc(window_attr), true);
  edit_field("Exit Larkpin? ", exit_answer, 10, 15, 10, 29, 3, EDIT_PLAIN, 0x3E);
  w.close();
  own.give_back();
  if (exit_answer[0] >= 'a' && exit_answer[0] <= 'z') exit_answer[0] -= 'a' - 'A';
  if (exit_answer[0] == 'Y') exit_sem.clear();
}

void handle_key(const KBDKEYINFO& key) {
  // Esc stops a script's wait, as it stops a transfer; the host does not get it.
  if (key.chChar == 0x1B && received_tap_reader_waiting()) {
    received_tap_stop();
    return;
  }
  switch (command_prefix_step(key)) {
    case PrefixStep::STARTED:
      status_line_refresh();
      return;
    case PrefixStep::SEND_PREFIX:
      status_line_refresh();
      send_key(&command_prefix_key, 1);
      return;
    case PrefixStep::COMMAND:
      status_line_refresh();
      run_prefixed_command(key);
      return;
    case PrefixStep::NOT_PREFIXED:
      break;
  }
  if (command_prefix_key == 0) {
    if (const KeyCommand* c = find_command_key(key)) {
      run_command(*c);
      return;
    }
  }
  UCHAR bytes[HOST_KEY_MAX];
  if (const std::size_t n = host_key_bytes(key, current_host_key_modes(key), bytes)) {
    send_typed(bytes, n);  // --echo shows a UTF-8 character, never a key's sequence
    return;
  }
  // An extended key, or a character code page 437 lacks (chChar 0), sends
  // nothing; a typed alpha is chChar 0xE0 with no scan code, and goes out.
  if ((key.chChar == 0 || key.chChar == 0xE0) && key.chScan != 0) return;
  if (key.chChar == 0 && key.chUnicode != 0) return;
  UCHAR typed[2];
  const std::size_t k = typed_bytes(key.chChar, typed);  // Enter as --enter asks
  send_typed(typed, k);
}

namespace {

// What the keyboard thread runs for an event other threads tell it of (null:
// nothing).
void (*event_command(KeyboardEvent ev))() {
  switch (ev) {
    case KeyboardEvent::zmodem_start:
      return command_keys.zmodem_start;
    case KeyboardEvent::port_lost:
      return command_keys.port_lost;
    case KeyboardEvent::script_stopped:
      return command_keys.script_stopped;
    case KeyboardEvent::job:
      return run_keyboard_jobs;  // another thread's work, as a command of its own
    case KeyboardEvent::COUNT:
      break;
  }
  return nullptr;
}

}  // namespace

void keyboard_step() {
  // A ZModem transfer the host started comes as a wake-up of its own, never as a
  // key, so a window that reads keys meanwhile cannot swallow it; it runs once
  // this thread is back here.
  const bool host_starts = command_keys.zmodem_start != nullptr;
  const long wait_ms = host_starts ? zmodem_start_wait_ms() : -1;
  const KeyboardInput in = next_keyboard_input(wait_ms < 0 ? NO_TIME_LIMIT : Millis(wait_ms));
  using Kind = KeyboardInput::Kind;
  if (in.kind == Kind::key) {
    zmodem_key_read();
    handle_key(in.key);
    return;
  }
  if (in.kind == Kind::event && in.event != KeyboardEvent::zmodem_start) {
    if (void (*const act)() = event_command(in.event)) act();
    return;
  }
  if (!host_starts || in.kind == Kind::failed) return;
  begin_command(true);
  command_keys.zmodem_start();
  end_command();
}

void keyboard_loop() {
  mark_keyboard_thread();
  keyboard_start();
  for (;;) keyboard_step();
}
