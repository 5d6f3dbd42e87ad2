// The capture file: opened at start-up or by Alt-C while connected, closed by
// Alt-C or when a write fails (receive/receive_loop).
#pragma once
#include <cstddef>
#include <string>

#include "platform/seam/os2_types.hpp"

// Opens name as the capture file into capture_handle (created when new, appended
// to when it exists; only a regular file opens, and another program's capture of
// the same file is refused, and so is a file without any write permission bit,
// also for root) and sets capture_on to 1. Returns 0, ERROR_ACCESS_DENIED or
// DosOpen's error, leaving capture_on as it was. The caller holds port_sem once the
// receive thread runs.
USHORT open_capture(const char* name);

// The name offered for a new capture: larkpin-YYYYMMDD-HHMMSS.log of the local
// time now, in the current directory.
std::string offered_capture_name();

// Alt-C. With no capture: asks "Capture to: " offering offered_capture_name();
// Esc or an empty name leaves it off, a name that does not open is told on a
// line ("Err: NAME: reason"). With a capture: closes it. Either way the status
// line shows the result. Holds port_sem throughout. Keyboard thread.
void capture_command();
