#include "core/port_watch.hpp"

#include <atomic>

#include "core/shared_state.hpp"
#include "core/status_line.hpp"
#include "platform/console_print.hpp"
#include "platform/dos_kernel.hpp"
#include "platform/dos_port.hpp"

namespace {

std::atomic<bool> lost{false};
constexpr ULONG REOPEN_PAUSE_MS = 1000;

void enter_lost() {
  char name[128];
  if (port_device_name(com_handle, name, sizeof name) != NO_ERROR) name[0] = '\0';
  lost = true;
  out_printf("\r\nPort lost: waiting for %s ...\r\n", name);
  status_line_refresh();
}

}  // namespace

bool port_gone() {
  UCHAR status = 0;
  return DosDevIOCtl(&status, nullptr, ASYNC_GETCOMMSTATUS, IOCTL_ASYNC, com_handle) == NO_ERROR &&
         (status & COMSTATUS_DEVICE_GONE) != 0;
}

bool watch_port(USHORT read_rc) {
  if (!lost && read_rc != NO_ERROR && port_gone()) enter_lost();
  return lost;
}

bool reopen_lost_port() {
  if (!lost) return false;
  // A network port's reconnect may take seconds (the connect, the settings'
  // answers); the keyboard's commands must not wait for it.
  if (port_reopen(com_handle) != NO_ERROR) {
    DosSleep(REOPEN_PAUSE_MS);
    return true;
  }
  DosSemRequest(port_sem, -1);  // the line goes where a command's window is not
  lost = false;
  out_printf("\r\nPort back\r\n");
  status_line_refresh();
  DosSemClear(port_sem);
  return false;
}

bool port_is_lost() {
  return lost;
}

void port_watch_reset() {
  lost = false;
}
