// The serial device on Linux: a terminal device driven through termios.
#pragma once

#include <memory>
#include <string>

#include "platform/seam/backend.hpp"

// True for a name that is a path used as given: it starts with '/' or "./".
bool is_port_path(const char* name);

// Resolves a port name as the user gave it to a device path: a path (is_port_path)
// is used as given, case kept, symlinks followed by the open; COMn is
// /dev/ttyS(n-1); any other name (upper-cased by the parser) is looked up
// under /dev one '/'-separated component at a time, ignoring case (TTYUSB0 is
// /dev/ttyUSB0, PTS/3 is /dev/pts/3). Empty, "." and ".." components are refused.
// No error with *path set, ENOENT (no such entry) or ENOTUNIQ (more than one
// entry matches a component). root is /dev but for tests.
std::error_code resolve_port_name(const char* name, std::string* path, const char* root = "/dev");

// The first open of a port, or a reopen after its device went away.
enum class PortOpen { FIRST, AGAIN };

// Opens a resolved device path as a port (see port_open). The node is judged a
// terminal device by its device number (/proc/tty/drivers, or sysfs) before it is
// opened read-write, so no other device is ever opened. On failure returns null
// with *error ENOENT, ENOTTY (not a terminal), EACCES (the terminal this process
// runs in once refuse_own_terminal_as_port was called, or no permission: the
// system's errno) or EBUSY (held by another program), the reason
// noted with note_port_failure (with the holder's PID where the system tells).
// A reopen (AGAIN) takes a pseudo-terminal only when it is plainly the same line
// come back: reached through a link that its far side makes again (as socat's
// link= does) and nobody's controlling terminal. A pseudo-terminal named by its
// own node (/dev/pts/N) is refused with EACCES and GONE_FOR_GOOD, since its
// number goes to the next terminal made; one that is some process's controlling
// terminal with EBUSY and IN_USE (that process's PID), and one reached through
// the very link that led to the line that went (way_in, the Port's way_in()),
// which its far side has not made again, with ENOENT and NO_DEVICE: its number
// has merely come round. Nothing is set on
// a refused device. A USB adapter that reports a serial gets its identity
// (usb:VID:PID:SERIAL, see usb_identity_of) as the Port's way_in(), by which the
// backend's reopen looks for it under whatever ttyUSBn it comes back as.
std::unique_ptr<Port> open_linux_port(const std::string& path, std::error_code* error,
                                      PortOpen how = PortOpen::FIRST,
                                      const std::string& way_in = {});

// From now on the terminal this process runs in (is_own_terminal: /dev/tty, the
// terminal of standard input, output or error) does
// not open as a port (PortFailureKind::OWN_TERMINAL). A terminal program calls it;
// a tool that talks over its own terminal does not. Any thread.
void refuse_own_terminal_as_port();
