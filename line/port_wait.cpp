#include "line/port_wait.hpp"

#include "options/session_options.hpp"
#include "platform/clock.hpp"
#include "platform/console_print.hpp"
#include "platform/dos_port.hpp"

namespace {

USHORT open_once(const char* name, HFILE* handle) {
  USHORT action = 0;
  return DosOpen(name, handle, &action, 0, 0, OPEN_ACTION_OPEN_IF_EXISTS,
                 OPEN_ACCESS_READWRITE | OPEN_SHARE_DENYREADWRITE, 0);
}

}  // namespace

bool port_not_there(USHORT open_rc) {
  PORTFAILURE failure{};
  if (open_rc == ERROR_FILE_NOT_FOUND || open_rc == ERROR_PATH_NOT_FOUND) return true;
  // A network port whose server is not listening yet.
  return open_rc == ERROR_OPEN_FAILED && DosQPortFailure(&failure) == 0 &&
         failure.usKind == PORT_FAILURE_OTHER;
}

USHORT open_port_waiting(const char* name, HFILE* handle) {
  USHORT rc = open_once(name, handle);
  if (rc == 0 || !session_options.wait || !port_not_there(rc)) return rc;
  out_printf("Waiting for %s ... (Ctrl-C ends)\n", name);
  while (rc != 0 && port_not_there(rc)) {
    sleep_for(PORT_WAIT_POLL);
    rc = open_once(name, handle);
  }
  return rc;
}
