/*
 * Shows the key list in a centred window and holds port_sem from before it opens until after it
 * closes. The receive round takes the same lock before it reads and writes to the screen, so
 * received text cannot land on the window. All positions follow from the line count.
 */
#include "core/help_command.hpp"

#include <cstring>

#include "core/keyboard_loop.hpp"
#include "core/shared_state.hpp"
#include "platform/dos_kernel.hpp"
#include "platform/vio.hpp"
#include "ui/window.hpp"

// The last entry must stay the closing hint: help_command takes its length for the column it hands
// to open_window.
const char* const HELP_LINES[] = {
    "Alt-X  end the program",
    "Alt-D  dial a number",
    "PgDn   receive a file (XModem, YModem)",
    "PgUp   send files (XModem, YModem)",
    "Alt-A  upload a text file",
    "Alt-F  upload a binary file",
    "Alt-S  edit the modem settings",
    "Alt-P  save the modem settings",
    "Alt-B  look back (also Shift-PgUp)",
    "Alt-H  this help",
    "",
    "Press any key to close",
};
const int HELP_LINE_COUNT = static_cast<int>(sizeof HELP_LINES / sizeof HELP_LINES[0]);

namespace {
constexpr SHORT HELP_LEFT = 18, HELP_WIDTH = 44;
// Leaves 41 columns up to the window's right edge; no line's length is checked against that.
constexpr SHORT TEXT_LEFT = HELP_LEFT + 3;
}  // namespace

void help_command() {
  // Twelve lines give a height of 16: two rows above the text and two below.
  const SHORT height = static_cast<SHORT>(HELP_LINE_COUNT + 4);
  const SHORT top = static_cast<SHORT>((SCREEN_ROWS - height) / 2);
  const auto first = static_cast<USHORT>(top + 2);
  const auto last = static_cast<USHORT>(first + HELP_LINE_COUNT - 1);
  DosSemRequest(port_sem, -1);
  SavedWindow* w =
      open_window(top, HELP_LEFT, height, HELP_WIDTH, last,
                  static_cast<USHORT>(TEXT_LEFT + std::strlen(HELP_LINES[HELP_LINE_COUNT - 1])),
                  window_attr, 1);
  const char* title = " Larkpin keys ";
  VioWrtCharStrAtt(title, static_cast<USHORT>(std::strlen(title)), static_cast<USHORT>(top),
                   static_cast<USHORT>(HELP_LEFT + (HELP_WIDTH - std::strlen(title)) / 2),
                   &window_attr, 0);
  for (int i = 0; i < HELP_LINE_COUNT; ++i) {
    VioWrtCharStrAtt(HELP_LINES[i], static_cast<USHORT>(std::strlen(HELP_LINES[i])),
                     static_cast<USHORT>(first + i), TEXT_LEFT, &window_attr, 0);
  }
  KBDKEYINFO key{};
  // Blocks with the lock still held; the key is dropped.
  KbdCharIn(&key, IO_WAIT, 0);
  close_window(w);
  DosSemClear(port_sem);
}
