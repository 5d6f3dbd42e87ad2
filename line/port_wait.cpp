/*
 * Tries an open once and, when waiting is on, repeats it until it succeeds or fails for a reason
 * other than absence.
 */
#include "line/port_wait.hpp"

#include "options/session_options.hpp"
#include "platform/clock.hpp"
#include "platform/console_print.hpp"

namespace {

std::error_code open_once(const char* name, PortHandle* handle) {
  const PortResult<PortHandle> opened = port_open(name);
  // A failed try leaves *handle as the caller had it.
  if (!opened.error) *handle = opened.value;
  return opened.error;
}

}  // namespace

bool port_not_there(std::error_code open_error) {
  if (open_error == std::errc::no_such_file_or_directory) return true;
  // A network port whose server is not listening yet.
  return open_error && port_failure().kind == PortFailureKind::NO_SERVER;
}

std::error_code open_port_waiting(const char* name, PortHandle* handle) {
  std::error_code e = open_once(name, handle);
  if (!e || !session_options.wait || !port_not_there(e)) return e;
  out_printf("Waiting for %s ... (Ctrl-C ends)\n", name);
  // Each new error is judged afresh, so a device that appears but denies access ends the loop.
  while (e && port_not_there(e)) {
    sleep_for(PORT_WAIT_POLL);
    e = open_once(name, handle);
  }
  return e;
}
