/*
 * Moves a transfer's bytes through the port between zm_line_take and zm_line_give_back; zm_fill
 * needs the takeover in place, since it sets the read mode through it. Input arrives in blocks in
 * one shared buffer, which zm_raw uses up before it calls zm_fill again.
 */
#include "transfer/zmodem/zmodem_line.hpp"

#include "line/port_watch.hpp"
#include "line/shared_state.hpp"
#include "platform/clock.hpp"
#include "platform/console_print.hpp"
#include "transfer/abort_poll.hpp"
#include "transfer/port_takeover.hpp"

UCHAR zm_input[ZM_INPUT_SIZE];
std::size_t zm_input_pos, zm_input_len;

namespace {

constexpr Millis WRITE_TIMEOUT{10000};  // a receiver busy with its disk
std::optional<PortTakeover> port_takeover;

void set_read_mode(ReadMode mode) {
  port_takeover->set_read_mode(mode);
}

}  // namespace

void zm_line_take() REQUIRES(port_owner) {
  take_port_over(port_takeover, {WRITE_TIMEOUT, ZM_TICK, ReadMode::ANY});
  zm_forget_input();
}

void zm_line_give_back() {
  give_port_back(port_takeover);
}

int zm_fill(int ticks) {
  for (;;) {
    if (escape_pressed() == 1) return ZM_ESCAPE;
    set_read_mode(ticks > 0 ? ReadMode::ANY : ReadMode::NO_WAIT);
    const std::size_t got = port_read(com_handle, {zm_input, ZM_INPUT_SIZE}).count;
    if (got > 0) {
      // Byte 0 is returned here, so reading goes on at 1 and zm_unread can still step back to it.
      zm_input_pos = 1;
      zm_input_len = got;
      return zm_input[0];
    }
    zm_input_pos = zm_input_len = 0;
    if (port_gone()) return ZM_LOST;
    // Ticks of 0 and 1 both end after a single read; 3 allows three.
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
    const std::size_t chunk = n > 0x8000 ? 0x8000 : n;
    if (port_write(com_handle, {bytes, chunk}).count != chunk) return false;
    bytes += chunk;
    n -= chunk;
  }
  return true;
}

bool zm_send(ZOut& out) {
  const bool ok = zm_send_bytes(out.bytes, out.len);
  // Emptied after a failed write too, so the next frame does not start with old bytes.
  out.len = 0;
  return ok;
}

ULONG zm_now_ms() {
  return static_cast<ULONG>(PlatformClock::now().time_since_epoch().count());
}
