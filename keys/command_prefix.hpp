// The command prefix (--command-key=C-a): for hosts that need every key. With
// it, the command keys are the prefix and then a command's letter (or the key
// the command has without the prefix, PgDn and so on); PgUp, PgDn and the Alt
// keys go to the host. Without it the command keys are the Alt keys and PgUp,
// PgDn and Shift-PgUp.
#pragma once
#include <cstddef>

#include "platform/seam/os2_types.hpp"

// The prefix's control byte (Ctrl-A: 0x01); 0 when there is no prefix. Set from
// the command line before the threads start; read-only afterwards.
extern UCHAR command_prefix_key;

// The option table's handler for --command-key: takes a control key as "C-a",
// "Ctrl-a" or "^A" (a letter, or one of @ [ \ ] ^ _ ; either case). Returns false,
// changing nothing, for anything else, for Ctrl-[ (Esc, which starts the keys'
// own sequences) and Ctrl-@, and for Ctrl-H, Ctrl-I and Ctrl-M (Backspace, Tab
// and Enter). Main thread.
bool take_command_key_option(const char* value);

// The prefix as a user names it ("Ctrl-A"); "" without one. Any thread.
const char* command_prefix_name();

// The status line's help key part in the mode in force: "Alt-H help", "Ctrl-A H
// help", or between the prefix and its letter "Ctrl-A: which command?". Any
// thread (the status line calls it).
void command_prefix_help_key(char* text, std::size_t size);

// Prints the lines of --help that name the command keys' mode in force. Main
// thread.
void print_command_prefix_help();

// What a key does under the prefix. Keyboard thread.
enum class PrefixStep : unsigned char {
  NOT_PREFIXED,  // an ordinary key: it goes to the host
  STARTED,       // the prefix: the next key names the command
  COMMAND,       // the key after the prefix: look its command up
  SEND_PREFIX,   // the prefix twice: the prefix byte goes to the host
};
PrefixStep command_prefix_step(const KBDKEYINFO& key);

// The letter a key after the prefix names: a letter, or Ctrl with one (Ctrl-A X
// and Ctrl-A Ctrl-X alike); 0 for another key. Any thread.
char command_prefix_letter(const KBDKEYINFO& key);

// True between the prefix and the key after it. Any thread.
bool command_prefix_started();

// Forgets a started prefix (tests). Keyboard thread.
void command_prefix_reset();
