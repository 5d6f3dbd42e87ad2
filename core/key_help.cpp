/*
 * One table in display order. print_help walks it by KEY_HELP_COUNT and splits a help text at its
 * first newline, so a second newline in a text would start a line without the indent.
 */
#include "core/key_help.hpp"

// The help text must not be null, since print_help searches it for a newline. Key names fit a
// column of 8, which "Home/End" fills.
const KeyHelp KEY_HELP[] = {
    {"Alt-X", "end the program", "end Larkpin (asks first)"},
    {"Alt-D", "dial a number",
     "dial a number through the modem, redialling until connected or Esc"},
    {"PgDn", "receive a file (X/Y/ZModem)",
     "receive a file: XModem (checksum, CRC), XModem-G, YModem, YModem-G,\n"
     "or ZModem (the host's sz also starts it by itself)"},
    {"PgUp", "send files (X/Y/ZModem)",
     "send files: XModem (checksum, CRC, 1K), YModem batch, YModem-G,\n"
     "or ZModem (the host's rz also opens it by itself)"},
    {"Alt-A", "upload a text file", "upload a text file (line ends sent as CR)"},
    {"Alt-F", "upload a binary file", "upload a binary file"},
    {"Alt-S", "edit the modem settings", "edit the modem strings"},
    {"Alt-P", "save the modem settings",
     "save the modem strings to larkpin.prm in the current directory"},
    {"Alt-B", "look back (also Shift-PgUp)",
     "scrollback view (Shift-PgUp: a page up): PgUp/PgDn, arrows, Home/End,\n"
     "/ searches back, n again; Esc or any other key returns"},
    {"Alt-H", "this help", "list the command keys in a window; any key closes it"},
    {"Arrows", nullptr, "ESC [ A-D to the host (ESC O A-D in application cursor mode)"},
    {"Home/End", nullptr, "ESC [ H, ESC [ F (ESC O H, ESC O F in application mode)"},
    {"Ins/Del", nullptr, "ESC [ 2 ~, ESC [ 3 ~"},
    {"F1-F12", nullptr, "ESC O P-S; ESC [ 15 ~, 17, 18, 19, 20, 21, 23, 24 ~"},
};

// Has to be computed here, where the initialiser fixes the array's size; the header declares it
// without one.
const int KEY_HELP_COUNT = static_cast<int>(sizeof KEY_HELP / sizeof KEY_HELP[0]);
