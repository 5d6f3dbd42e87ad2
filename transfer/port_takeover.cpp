#include "transfer/port_takeover.hpp"

#include "line/shared_state.hpp"
#include "platform/console_print.hpp"
#include "platform/dos_port.hpp"

namespace {
LINECONTROL transfer_line_control = {8, 0, 0, 0};  // 8N1
}  // namespace

void take_port_over(PortTakeover& t, USHORT write_timeout, USHORT read_timeout) {
  DosDevIOCtl(&t.saved_dcb, nullptr, ASYNC_GETDCBINFO, IOCTL_ASYNC, com_handle);
  DosDevIOCtl(&t.saved_line_control, nullptr, ASYNC_GETLINECTRL, IOCTL_ASYNC, com_handle);
  t.dcb = t.saved_dcb;
  t.dcb.usWriteTimeout = write_timeout;
  t.dcb.usReadTimeout = read_timeout;
  t.dcb.fbCtlHndShake = MODE_DTR_CONTROL;
  t.dcb.fbFlowReplace = MODE_RTS_CONTROL;
  t.dcb.fbTimeout = MODE_WAIT_READ_TIMEOUT;
  DosDevIOCtl(nullptr, &t.dcb, ASYNC_SETDCBINFO, IOCTL_ASYNC, com_handle);
  DosDevIOCtl(nullptr, &transfer_line_control, ASYNC_SETLINECTRL, IOCTL_ASYNC, com_handle);
}

void set_takeover_read_mode(PortTakeover& t, UCHAR mode) {
  if ((t.dcb.fbTimeout & MODE_READ_TIMEOUT_MASK) == mode) return;
  t.dcb.fbTimeout = static_cast<UCHAR>((t.dcb.fbTimeout & ~MODE_READ_TIMEOUT_MASK) | mode);
  DosDevIOCtl(nullptr, &t.dcb, ASYNC_SETDCBINFO, IOCTL_ASYNC, com_handle);
}

void give_port_back(const PortTakeover& t) {
  DCBINFO dcb = t.saved_dcb;
  LINECONTROL line = t.saved_line_control;
  USHORT rc = DosDevIOCtl(nullptr, &dcb, ASYNC_SETDCBINFO, IOCTL_ASYNC, com_handle);
  if (rc != 0) out_printf("\r\nDevIOCtl 53h Error: %x\r\n", static_cast<unsigned>(rc));
  rc = DosDevIOCtl(nullptr, &line, ASYNC_SETLINECTRL, IOCTL_ASYNC, com_handle);
  if (rc != 0) out_printf("\r\nDevIOCtl 42h Error: %x\r\n", static_cast<unsigned>(rc));
}
