// The keyboard thread: typed keys to the port, and the command keys.
#pragma once
#include "platform/seam/os2_types.hpp"
#include "platform/sync.hpp"

// One-shot signal: set at start-up, cleared by the keyboard thread (Alt-X) to end
// the run.
extern Event exit_sem;

// The exit prompt's answer, "Yes" each time the prompt opens.
extern char exit_answer[4];

// The commands that live in other modules, started from the key table. A null
// entry makes its key do nothing. Set once before the keyboard thread starts.
struct CommandKeys {
  void (*dial)();             // Alt-D
  void (*receive)();          // PgDn
  void (*send)();             // PgUp
  void (*upload)(char mode);  // Alt-A ('a', text) and Alt-F ('f', binary)
  void (*settings)();         // Alt-S
  void (*thread_start)();     // extra start-of-thread set-up (the receive menu's default)
  void (*zmodem_start)();     // a ZModem transfer the host started (no key of the user's)
  void (*script)();           // Alt-G: run a script, or stop the one that runs
  // What the keyboard thread does when another thread tells it of these
  // (post_keyboard_event in platform/keyboard.hpp); null: nothing.
  void (*port_lost)();       // the port's device went away
  void (*script_stopped)();  // a running script ended
};
extern CommandKeys command_keys;

// The start of the thread: load the parameter file, set window_attr, run
// command_keys.thread_start, send the modem initialisation string.
void keyboard_start();

// Acts on one key by the key table (keys/key_help): a command key runs its
// command as its row says (answers to the host held while it runs, or not);
// under a command prefix (keys/command_prefix) only the prefix and the key after
// it are commands, and the prefix twice sends the prefix byte. The cursor,
// editing, function and keypad keys send their host sequences (host_keys.hpp) in
// one write, as do Backspace with --backspace=del and characters with --utf8;
// any other extended key (chChar 0 or 0xE0 with a scan code), and a character
// with no byte here, sends nothing; any other key sends chChar as one byte. A
// key never waits for the line: one that the far end does not take at once
// waits behind the others (line/key_sender).
void handle_key(const KBDKEYINFO& key);

// Alt-X: asks "Exit Larkpin? " under port_owner and clears exit_sem on a yes.
void exit_command();

// The procedures of the key table's commands that live in other modules: each
// runs its command_keys entry, and does nothing when that is null.
void run_dial();
void run_receive();
void run_send();
void run_text_upload();    // Alt-A
void run_binary_upload();  // Alt-F
void run_settings();
// Alt-G: the scripts' key (command_keys.script), nothing without scripts.
void run_script_key();
// Alt-B and Shift-PgUp: the scrollback view, at the live screen or a page up.
void run_scrollback();
void run_scrollback_page_up();

// One turn of the loop: waits for a key or an event posted to the keyboard
// thread (next_keyboard_input), whichever is first; handle_key for a key; for a
// ZModem start the host made (zmodem_watch), or when one is due
// (zmodem_start_wait_ms says how long the wait may be), command_keys.zmodem_start;
// for the other events their command_keys entry. Keyboard thread.
void keyboard_step();

// keyboard_start, then keyboard_step forever.
[[noreturn]] void keyboard_loop();
