/*
 * Takes the serial port over for a transfer and moves bytes both ways. zm_line_take saves the
 * port's settings and installs its own, so it has to run before zm_line_give_back, which writes
 * the saved ones back. Input passes through the shared zm_input: zm_fill loads it with one read
 * and hands out the first byte, and zm_unread steps back over a byte taken. Output goes straight
 * from the caller's bytes, or from a ZOut that is emptied whether or not the write succeeded.
 */
#include "transfer/zmodem_line.hpp"

#include "core/port_watch.hpp"
#include "core/shared_state.hpp"
#include "platform/console_print.hpp"
#include "platform/dos_kernel.hpp"
#include "platform/dos_port.hpp"
#include "transfer/abort_poll.hpp"

UCHAR zm_input[ZM_INPUT_SIZE];
std::size_t zm_input_pos, zm_input_len;

namespace {

constexpr USHORT WRITE_TIMEOUT = 1000;  // hundredths: a receiver busy with its disk
DCBINFO saved_dcb;
LINECONTROL saved_line_control;
DCBINFO line_dcb;
LINECONTROL line_control = {8, 0, 0, 0};
UCHAR read_mode = 0;

void set_read_mode(UCHAR mode) {
  // zm_fill asks for a mode before each read, so the device call is made only on a change;
  // read_mode has to match what line_dcb last set.
  if (read_mode == mode) return;
  read_mode = mode;
  line_dcb.fbTimeout = static_cast<UCHAR>((line_dcb.fbTimeout & ~MODE_READ_TIMEOUT_MASK) | mode);
  DosDevIOCtl(nullptr, &line_dcb, ASYNC_SETDCBINFO, IOCTL_ASYNC, com_handle);
}

}  // namespace

void zm_line_take() {
  DosDevIOCtl(&saved_dcb, nullptr, ASYNC_GETDCBINFO, IOCTL_ASYNC, com_handle);
  DosDevIOCtl(&saved_line_control, nullptr, ASYNC_GETLINECTRL, IOCTL_ASYNC, com_handle);
  line_dcb = saved_dcb;
  line_dcb.usWriteTimeout = WRITE_TIMEOUT;
  line_dcb.usReadTimeout = ZM_TICK;
  line_dcb.fbCtlHndShake = MODE_DTR_CONTROL;
  line_dcb.fbFlowReplace = MODE_RTS_CONTROL;
  line_dcb.fbTimeout = MODE_WAIT_READ_TIMEOUT;
  read_mode = MODE_WAIT_READ_TIMEOUT;
  DosDevIOCtl(nullptr, &line_dcb, ASYNC_SETDCBINFO, IOCTL_ASYNC, com_handle);
  DosDevIOCtl(nullptr, &line_control, ASYNC_SETLINECTRL, IOCTL_ASYNC, com_handle);
  zm_forget_input();
}

void zm_line_give_back() {
  USHORT rc = DosDevIOCtl(nullptr, &saved_dcb, ASYNC_SETDCBINFO, IOCTL_ASYNC, com_handle);
  if (rc != 0) out_printf("\r\nDevIOCtl 53h Error: %x\r\n", static_cast<unsigned>(rc));
  rc = DosDevIOCtl(nullptr, &saved_line_control, ASYNC_SETLINECTRL, IOCTL_ASYNC, com_handle);
  if (rc != 0) out_printf("\r\nDevIOCtl 42h Error: %x\r\n", static_cast<unsigned>(rc));
}

// One read waits at most a tick, so a longer wait is a run of reads with Esc polled before each:
// ticks 3 gives up after three empty reads, ticks 0 after one that does not wait. Bytes still
// unread in zm_input are overwritten.
int zm_fill(int ticks) {
  for (;;) {
    if (escape_pressed() == 1) return ZM_ESCAPE;
    set_read_mode(ticks > 0 ? MODE_WAIT_READ_TIMEOUT : MODE_NOWAIT_READ_TIMEOUT);
    USHORT got = 0;
    DosRead(com_handle, zm_input, static_cast<USHORT>(ZM_INPUT_SIZE), &got);
    if (got > 0) {
      zm_input_pos = 1;
      zm_input_len = got;
      return zm_input[0];
    }
    zm_input_pos = zm_input_len = 0;
    if (port_gone()) return ZM_LOST;
    if (ticks <= 1) return ZM_TIMEOUT;
    --ticks;
  }
}

void zm_unread() {
  if (zm_input_pos > 0) --zm_input_pos;
}

void zm_forget_input() {
  zm_input_pos = zm_input_len = 0;
}

bool zm_send_bytes(const UCHAR* bytes, std::size_t n) {
  while (n > 0) {
    // DosWrite takes a 16-bit count: 70000 bytes go as 32768, 32768 and 4464.
    const USHORT chunk = static_cast<USHORT>(n > 0x8000 ? 0x8000 : n);
    USHORT written = 0;
    DosWrite(com_handle, bytes, chunk, &written);
    if (written != chunk) return false;
    bytes += chunk;
    n -= chunk;
  }
  return true;
}

bool zm_send(ZOut& out) {
  const bool ok = zm_send_bytes(out.bytes, out.len);
  out.len = 0;
  return ok;
}

ULONG zm_now_ms() {
  return clock_ms();
}
