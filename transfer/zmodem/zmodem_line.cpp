#include "transfer/zmodem/zmodem_line.hpp"

#include "line/port_watch.hpp"
#include "line/shared_state.hpp"
#include "platform/clock.hpp"
#include "platform/console_print.hpp"
#include "platform/dos_port.hpp"
#include "transfer/abort_poll.hpp"
#include "transfer/port_takeover.hpp"

UCHAR zm_input[ZM_INPUT_SIZE];
std::size_t zm_input_pos, zm_input_len;

namespace {

constexpr USHORT WRITE_TIMEOUT = 1000;  // hundredths: a receiver busy with its disk
PortTakeover port_takeover;

void set_read_mode(UCHAR mode) {
  set_takeover_read_mode(port_takeover, mode);
}

}  // namespace

void zm_line_take() {
  take_port_over(port_takeover, WRITE_TIMEOUT, ZM_TICK);
  zm_forget_input();
}

void zm_line_give_back() {
  give_port_back(port_takeover);
}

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
  return static_cast<ULONG>(PlatformClock::now().time_since_epoch().count());
}
