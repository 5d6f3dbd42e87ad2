// Opening the session's port, and with --wait waiting for one that is not there
// yet (a USB adapter still to be plugged in, a serial server still starting).
#pragma once
#include <system_error>

#include "platform/clock.hpp"
#include "platform/seam/os2_types.hpp"
#include "platform/serial_port.hpp"

// How often a port that is not there is looked for again.
inline constexpr Millis PORT_WAIT_POLL{250};

// Opens name as the start-up opens its port (read and write, for this process
// alone), into *handle. Without --wait (session_options.wait) one try. With it, while the
// open fails because nothing by that name is there (no such device, a network
// port whose server refuses or cannot be found), prints once "Waiting for NAME
// ... (Ctrl-C ends)" on standard output and tries again every PORT_WAIT_POLL on
// the platform's clock; any other failure (permission, in use, not a terminal)
// ends the wait. Returns no error or the last open's error, with port_failure()
// telling why. Main thread, before the console opens.
[[nodiscard]] std::error_code open_port_waiting(const char* name, PortHandle* handle);

// True when an open failure (with port_failure() as it left it) says the port is
// not there yet.
[[nodiscard]] bool port_not_there(std::error_code open_error);
