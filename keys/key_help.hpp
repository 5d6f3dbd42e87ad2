// The key table: every key Larkpin answers, told once for the three places that
// use it. handle_key (keys/keyboard_loop) starts a command by its row, the Alt-H
// window lists the rows' brief lines and --help their help texts.
//
// A command is one row: its Alt key, its letter after the command prefix, any
// other keys that start it, its two help texts and its procedure. A row without
// a procedure only tells of keys that go to the host (the cursor block, F-keys).
#pragma once
#include <array>
#include <cstddef>

#include "platform/seam/os2_types.hpp"

// How a command runs on the keyboard thread.
enum class CommandRun : unsigned char {
  DIRECT,        // as it is (saving the settings, the scrollback view)
  HOLD_ANSWERS,  // the answers to the host wait until it ends (prompts, forms)
  PORT_WRITES,   // as HOLD_ANSWERS, and it writes to the port itself: it starts
                 // only once an answer being written has gone out
};

// A key by its record: chChar (EXTENDED for either extended form, 0 or 0xE0)
// and chScan. chScan 0 is no key.
struct KeyCode {
  UCHAR ch;
  UCHAR scan;
};
inline constexpr UCHAR EXTENDED = 0xFF;

struct KeyCommand {
  const char* key;              // as a user names it: "Alt-X", "PgUp", "Arrows"
  UCHAR alt_scan;               // the scan code of its Alt key (chChar 0); 0: none
  char letter;                  // its letter after the command prefix; 0: none
  std::array<KeyCode, 2> also;  // other keys that start it
  const char* brief;            // its line in the Alt-H window; null: the window leaves it out
  const char* help;  // its text in --help; a second line follows a '\n'; null: not listed
  void (*run)();     // its procedure; null for a key that only goes to the host
  CommandRun how;
};

extern const KeyCommand KEY_TABLE[];
extern const int KEY_TABLE_COUNT;

// The row of the command that key starts (its Alt key or one of its other
// keys), or null. Any thread.
const KeyCommand* find_command_key(const KBDKEYINFO& key);

// The row of the command with letter (either case), or null. Any thread.
const KeyCommand* find_command_letter(char letter);

// The keys that start c as a user types them: its own key ("Alt-X"), or under
// the command prefix the prefix and its letter ("Ctrl-A X"). At most n - 1
// characters go to out. Any thread.
void command_key_label(const KeyCommand& c, char* out, std::size_t n);
