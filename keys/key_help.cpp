/*
 * Keeps the command table and searches it by the key record itself or by the letter typed after
 * the command prefix. With no prefix set, handle_key uses the first search alone;
 * run_prefixed_command tries it first and then the letter. Both searches skip rows without a
 * procedure and return a pointer into the constant table, so the caller gets the procedure
 * together with the way to run it. Labels come from the same rows and change with
 * command_prefix_key.
 */
#include "keys/key_help.hpp"

#include <cstdio>

#include "keys/command_prefix.hpp"
#include "keys/exec_command.hpp"
#include "keys/help_command.hpp"
#include "keys/keyboard_loop.hpp"
#include "keys/size_command.hpp"
#include "line/line_controls.hpp"
#include "line/line_window.hpp"
#include "modem/modem_params.hpp"
#include "receive/capture_file.hpp"
#include "receive/hex_view.hpp"
#include "receive/line_ends.hpp"
#include "receive/receive_view.hpp"
#include "ui/scrollback_view.hpp"

namespace {
constexpr UCHAR SCAN_PGDN = 0x51, SCAN_PGUP = 0x49;
// All zeros: same_key takes scan 0 as no key, so this matches nothing. A row that gives one
// KeyCode has the same zeros in its second slot.
constexpr std::array<KeyCode, 2> NONE = {};
}  // namespace

// Both searches stop at the first match, so a letter or Alt scan code used twice would hide the
// later row. The last field steers run_command in keyboard_loop.cpp: a DIRECT procedure is called
// bare, the others run between begin_command and end_command, with true passed for PORT_WRITES.
const KeyCommand KEY_TABLE[] = {
    {"Alt-X", 0x2D, 'X', NONE, "end the program", "end Larkpin (asks first)", exit_command,
     CommandRun::HOLD_ANSWERS},
    {"Alt-D", 0x20, 'D', NONE, "dial a number",
     "dial a number through the modem, redialling until connected or Esc", run_dial,
     CommandRun::PORT_WRITES},
    {"PgDn",
     0,
     'R',
     {{{EXTENDED, SCAN_PGDN}}},
     "receive a file (X/Y/Z, Kermit)",
     "receive a file: XModem (checksum, CRC), XModem-G, YModem, YModem-G,\n"
     "ZModem (the host's sz also starts it by itself) or Kermit (M);\n"
     "Shift-PgDn too",
     run_receive,
     CommandRun::PORT_WRITES},
    {"PgUp",
     0,
     'U',
     {{{EXTENDED, SCAN_PGUP}}},
     "send files (X/Y/Z, Kermit)",
     "send files: XModem (checksum, CRC, 1K), YModem batch, YModem-G,\n"
     "ZModem (the host's rz also opens it by itself) or Kermit (M)",
     run_send,
     CommandRun::PORT_WRITES},
    {"Alt-A", 0x1E, 'A', NONE, "upload a text file", "upload a text file (line ends sent as CR)",
     run_text_upload, CommandRun::PORT_WRITES},
    {"Alt-F", 0x21, 'F', NONE, "upload a binary file", "upload a binary file", run_binary_upload,
     CommandRun::PORT_WRITES},
    {"Alt-O", 0x18, 'O', NONE, "run a command on the line",
     "run a command with the port as its input and output (sz -b file);\n"
     "its errors are shown, Esc ends it (SIGTERM, SIGKILL after 1 s)",
     exec_command_key, CommandRun::PORT_WRITES},
    {"Alt-G", 0x22, 'G', NONE, "run a Lua script (again: stop)",
     "run a Lua script: asks for the file (the last name kept);\n"
     "while one runs it asks whether to stop it; Esc stops a script's wait",
     run_script_key, CommandRun::HOLD_ANSWERS},
    {"Alt-S", 0x1F, 'S', NONE, "edit the modem settings", "edit the modem strings", run_settings,
     CommandRun::HOLD_ANSWERS},
    {"Alt-P", 0x19, 'P', NONE, "save the modem settings",
     "save the modem strings to larkpin.prm in the current directory", save_params,
     CommandRun::DIRECT},
    {"Alt-B", 0x30, 'B', NONE, "look back (also Shift-PgUp)",
     "scrollback view (Shift-PgUp: a page up): PgUp/PgDn, arrows, Home/End,\n"
     "/ searches back, n again; Esc or any other key returns",
     run_scrollback, CommandRun::DIRECT},
    {"Shift-PgUp",
     0,
     0,
     {{{0xE0, SCAN_SHIFT_PGUP}}},
     nullptr,
     nullptr,
     run_scrollback_page_up,
     CommandRun::DIRECT},
    {"Alt-L", 0x26, 'L', NONE, "line: rate, format, flow, DTR/RTS",
     "the line window: bit rate, parity, data and stop bits, flow control;\n"
     "B sends a BREAK, D and R toggle DTR and RTS, P pulses both (a reset)",
     line_window_command, CommandRun::PORT_WRITES},
    {"Alt-K", 0x25, 'K', NONE, "send a BREAK", "send a BREAK (250 ms; on rfc2217:// as a request)",
     break_command, CommandRun::PORT_WRITES},
    {"Alt-E", 0x12, 'E', NONE, "local echo on/off", "local echo of typed characters on or off",
     echo_command, CommandRun::DIRECT},
    {"Alt-T", 0x14, 'T', NONE, "timestamps on/off",
     "timestamps at the start of each received line on or off", timestamp_command,
     CommandRun::DIRECT},
    {"Alt-V", 0x2F, 'V', NONE, "hex view on/off",
     "hex view of received bytes (offset, hex, glyphs); Alt-V again returns", hex_view_command,
     CommandRun::DIRECT},
    {"Alt-C", 0x2E, 'C', NONE, "capture file on/off",
     "open a capture file (larkpin-YYYYMMDD-HHMMSS.log offered) or close it", capture_command,
     CommandRun::HOLD_ANSWERS},
    {"Alt-W", 0x11, 'W', NONE, "tell the host the screen's size",
     "type \"stty rows R cols C\" and Enter to the host (the screen's size)", tell_size_command,
     CommandRun::DIRECT},
    {"Alt-H", 0x23, 'H', NONE, "this help", "list the command keys in a window; any key closes it",
     help_command, CommandRun::HOLD_ANSWERS},
    {"Arrows", 0, 0, NONE, nullptr, "ESC [ A-D to the host (ESC O A-D in application cursor mode)",
     nullptr, CommandRun::DIRECT},
    {"Home/End", 0, 0, NONE, nullptr, "ESC [ H, ESC [ F (ESC O H, ESC O F in application mode)",
     nullptr, CommandRun::DIRECT},
    {"Ins/Del", 0, 0, NONE, nullptr, "ESC [ 2 ~, ESC [ 3 ~", nullptr, CommandRun::DIRECT},
    {"F1-F12", 0, 0, NONE, nullptr, "ESC O P-S; ESC [ 15 ~, 17, 18, 19, 20, 21, 23, 24 ~", nullptr,
     CommandRun::DIRECT},
    {"Shift-Tab", 0, 0, NONE, nullptr, "ESC [ Z", nullptr, CommandRun::DIRECT},
    {"Tab", 0, 0, NONE, nullptr,
     "to the host; in a file or directory name prompt it completes the name\n"
     "(those fields scroll sideways over a name longer than they show)",
     nullptr, CommandRun::DIRECT},
    {"Modified", 0, 0, NONE, nullptr,
     "Shift, Alt, Ctrl with the keys above and PgUp/PgDn: xterm's forms,\n"
     "ESC [ 1 ; m A, ESC [ 5 ; m ~ (m = 1 + Shift + 2 Alt + 4 Ctrl)",
     nullptr, CommandRun::DIRECT},
    // Not a command: --help tells it, the Alt-H window keeps its rows for the commands.
    {"Keypad", 0, 0, NONE, nullptr,
     "digits, operators, Enter as typed, the rest as the keys they name;\n"
     "ESC O p-y, M, k, m, j, o, n in application keypad mode (ESC =)",
     nullptr, CommandRun::DIRECT},
};

// Counted here because the header declares the array without a size, so sizeof works only where
// the rows are.
const int KEY_TABLE_COUNT = static_cast<int>(sizeof KEY_TABLE / sizeof KEY_TABLE[0]);

namespace {
// Shift, Ctrl or Alt held with a key makes another key (Ctrl-PgDn is not PgDn),
// beyond what the scan code itself says (Shift-PgUp has one of its own). Shift
// with PgDn is PgDn, as a PC keyboard gives it the same code.
bool same_key(const KeyCode& c, const KBDKEYINFO& key) {
  // The zero test comes first because a record can itself have chScan 0, as a character code page
  // 437 lacks does, and would otherwise match an empty slot.
  if (c.scan == 0 || c.scan != key.chScan) return false;
  // Only Shift, Ctrl and Alt are kept, so lock states in fsState don't stop a match.
  const USHORT held =
      key.fsState & (KBDSTF_LEFTSHIFT | KBDSTF_RIGHTSHIFT | KBDSTF_CONTROL | KBDSTF_ALT);
  // For these two codes a held Shift is no reason to refuse. Shift with scan 0x51 leaves held &
  // ~said at 0 and is PgDn; Shift with 0x49 leaves the Shift bit and is not PgUp; Ctrl with 0x51
  // leaves the Ctrl bit and is refused too.
  const bool shift_said = c.scan == SCAN_SHIFT_PGUP || c.scan == SCAN_PGDN;
  const USHORT said = shift_said ? (KBDSTF_LEFTSHIFT | KBDSTF_RIGHTSHIFT) : 0;
  if ((held & ~said) != 0) return false;
  // The character decides between keys that share a scan code: the keypad's 3 has scan 0x51 as
  // well, but its chChar '3' is neither 0 nor 0xE0, so it is not taken for PgDn.
  return c.ch == EXTENDED ? (key.chChar == 0 || key.chChar == 0xE0) : c.ch == key.chChar;
}
}  // namespace

const KeyCommand* find_command_key(const KBDKEYINFO& key) {
  for (int i = 0; i < KEY_TABLE_COUNT; ++i) {
    const KeyCommand& c = KEY_TABLE[i];
    if (c.run == nullptr) continue;
    // A plain x has scan 0x2D just as Alt-X does, and only chChar 0 marks the Alt key. The test
    // for alt_scan 0 keeps a record with chChar 0 and chScan 0 from matching the PgDn row, the
    // first one without an Alt key.
    if (c.alt_scan != 0 && key.chChar == 0 && key.chScan == c.alt_scan) return &c;
    for (const KeyCode& k : c.also)
      if (same_key(k, key)) return &c;
  }
  return nullptr;
}

// The letter must not be 0: the Shift-PgUp row has a procedure but letter 0, so 0 would find it.
// run_prefixed_command checks this before it calls.
const KeyCommand* find_command_letter(char letter) {
  if (letter >= 'a' && letter <= 'z') letter = static_cast<char>(letter - ('a' - 'A'));
  for (int i = 0; i < KEY_TABLE_COUNT; ++i)
    if (KEY_TABLE[i].run != nullptr && KEY_TABLE[i].letter == letter) return &KEY_TABLE[i];
  return nullptr;
}

// A row with no letter or no procedure keeps its own key name even under a prefix, since no letter
// starts it. Shift-PgUp is such a row.
void command_key_label(const KeyCommand& c, char* out, std::size_t n) {
  if (command_prefix_key != 0 && c.letter != 0 && c.run != nullptr)
    std::snprintf(out, n, "%s %c", command_prefix_name(), c.letter);
  else
    std::snprintf(out, n, "%s", c.key);
}
