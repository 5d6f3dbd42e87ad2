// Auto-connect: the port is the serial device that appears after the start
// (--auto=new) or the one that appeared last (--auto=latest), chosen from the
// USB serial terminals and, with --auto-dir=DIR, the terminals DIR's links lead
// to (a socat or QEMU pty link).
#pragma once
#include <cstddef>
#include <string>
#include <vector>

#include "platform/port_list.hpp"
#include "platform/seam/os2_types.hpp"

enum class AutoPick { NONE, NEW, LATEST };

// The port name a session without one carries until the device is chosen.
inline constexpr const char* AUTO_PORT_NAME = "AUTO";

// The option table's handlers (--auto=new|latest, --auto-dir=DIR); false,
// changing nothing, for a value they do not take. Main thread.
bool take_auto_option(const char* value);
bool take_auto_dir_option(const char* value);

// The pick asked for; NONE without --auto.
AutoPick auto_pick();

// The device to take from now: LATEST the one changed last (the last in name
// order among equals); NEW the first in now that before does not hold by path
// and change time (one made again counts as new). Null when there is none.
const ArrivedPort* pick_arrived(AutoPick pick, const std::vector<ArrivedPort>& now,
                                const std::vector<ArrivedPort>& before);

// The name the picked device is opened by: its by-id link when it has one, so a
// reopen finds the device under whatever ttyUSBn it comes back as.
std::string arrived_port_name(const ArrivedPort& port);

// Chooses the port as auto_pick() asks, into name (at most n bytes). NEW, and
// LATEST with no device there and --wait, say "Waiting for a new serial device
// ... (Esc, Alt-X or Ctrl-C ends)" on standard output and look again every
// PORT_WAIT_POLL on the platform's clock, the terminal's keys read meanwhile
// (StartKeys). Then says "Auto-connect: NAME" (with " (PATH)" when opened by a
// by-id link). Returns 0; 1 when LATEST finds no device and may not wait, with
// "No serial device is there to take (--auto=latest)" on standard error; 2 when
// one of those keys ended the wait, with "No serial device taken: the wait was
// ended" on standard output. Main thread, before the console opens.
USHORT choose_auto_port(char* name, std::size_t n);

// Back to no --auto (tests).
void reset_auto_options();
