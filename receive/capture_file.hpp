// The capture file: opened at start-up or by Alt-C while connected, closed by
// Alt-C or when a write fails (receive/receive_loop).
#pragma once
#include <cstddef>
#include <string>

#include "platform/seam/os2_types.hpp"

// The capture: the file the receive path writes what it shows to, while on. The
// receive thread reads and writes it holding port_sem, and so does every other
// thread that opens or closes the capture once the receive thread runs.
struct CaptureState {
  HFILE handle = 0;  // valid while on
  bool on = false;
};
extern CaptureState capture_state;

// Opens name as the capture file into capture_state.handle (created when new, appended
// to when it exists; only a regular file opens, and another program's capture of
// the same file is refused, and so is a file without any write permission bit,
// also for root) and sets capture_state.on. Returns 0, ERROR_ACCESS_DENIED or
// DosOpen's error, leaving capture_state as it was. The caller holds port_sem once the
// receive thread runs.
USHORT open_capture(const char* name);

// A capture name's pattern with %Y %m %d %H %M %S replaced by the local date and time now, and %%
// by '%'; any other '%' stays. Any thread.
std::string expand_time_pattern(const char* pattern);

// The name offered for a new capture: larkpin-YYYYMMDD-HHMMSS.log of the local
// time now, in the current directory.
std::string offered_capture_name();

// Alt-C. With no capture: asks "Capture to: " offering offered_capture_name();
// Esc or an empty name leaves it off, a name that does not open is told on a
// line ("Err: NAME: reason"). With a capture: closes it. Either way the status
// line shows the result. Holds port_sem throughout. Keyboard thread.
void capture_command();
