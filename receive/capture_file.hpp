// The capture file: opened at start-up or by Alt-C while connected, closed by
// Alt-C or when a write fails (receive/receive_loop).
#pragma once
#include <cstddef>
#include <string>
#include <system_error>

#include "line/shared_state.hpp"
#include "platform/file.hpp"
#include "platform/seam/os2_types.hpp"

// The capture: the file the receive path writes what it shows to, while on. It
// is the port owner's (line/shared_state.hpp): the receive thread reads and
// writes it owning the port, and so does every other thread that opens or
// closes the capture.
struct CaptureState {
  File file;  // open while on
  bool on = false;
};
extern CaptureState capture_state GUARDED_BY(port_owner);

// Opens name as the capture file into capture_state.file (created when new,
// appended to when it exists; a regular file or a character device that is not
// a terminal opens, another program's capture of the same file is refused, and
// so is a file without any write permission bit, also for root) and sets
// capture_state.on. Returns no error, or the open's error (permission_denied for
// that file), leaving capture_state as it was. The caller owns the port.
[[nodiscard]] std::error_code open_capture(const char* name) REQUIRES(port_owner);

// Why open_capture failed with ec, in the user's words: the open's own reason,
// or for a missing name or a refused permission the folder's part in it ("The
// folder no/such does not exist", "Permission denied (the folder shut)"). The
// text is the calling thread's until its next call. Any thread.
const char* capture_failure(const char* name, const std::error_code& ec);

// A capture name's pattern with %Y %m %d %H %M %S replaced by the local date and time now, and %%
// by '%'; any other '%' stays. Any thread.
std::string expand_time_pattern(const char* pattern);

// The name offered for a new capture: larkpin-YYYYMMDD-HHMMSS.log of the local
// time now, in the current directory.
std::string offered_capture_name();

// Alt-C. With no capture: asks "Capture to: " offering offered_capture_name();
// Esc or an empty name leaves it off, a name that does not open is told on a
// line ("Err: NAME: reason"). With a capture: closes it. Either way the status
// line shows the result. Holds port_owner throughout. Keyboard thread.
void capture_command();
