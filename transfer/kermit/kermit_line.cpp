#include "transfer/kermit/kermit_line.hpp"

#include "line/shared_state.hpp"
#include "platform/serial_port.hpp"
#include "transfer/zmodem/zmodem_line.hpp"

namespace {

UCHAR frame[KERMIT_FRAME_SIZE + 64];

}  // namespace

bool kermit_line_take() REQUIRES(port_owner) {
  const LineFormat format = port_line(com_handle).value.format;
  zm_line_take();
  const bool seven = format.parity != Parity::NONE || format.data_bits < 8;
  // Turning parity off would only make every byte arrive wrong: the line keeps its
  // format and the data goes with the 8th bit prefixed.
  if (seven) (void)port_set_format(com_handle, format);
  return seven;
}

void kermit_line_give_back() {
  zm_line_give_back();
}

int kermit_read_packet(KReader& reader, KPacket& packet, unsigned long ms) {
  const unsigned long start = kermit_now_ms();
  for (;;) {
    const int c = zm_raw(1);
    if (c == ZM_ESCAPE) return K_ESCAPE;
    if (c == ZM_LOST) return K_LOST;
    if (c >= 0) {
      const KRead r = kermit_read_byte(reader, static_cast<UCHAR>(c), packet);
      if (r == KRead::packet) return K_PACKET;
      if (r == KRead::damaged) return K_DAMAGED;
      // Bytes keep coming: the time-out still counts, so endless noise is given up.
      if (zm_input_pos < zm_input_len) continue;
    }
    if (kermit_now_ms() - start >= ms) return K_TIMEOUT;
  }
}

int kermit_input_waiting() {
  if (zm_input_pos < zm_input_len) return K_PACKET;
  const int c = zm_fill(0);
  if (c == ZM_ESCAPE) return K_ESCAPE;
  if (c == ZM_LOST) return K_LOST;
  if (c < 0) return K_TIMEOUT;
  zm_unread();
  return K_PACKET;
}

bool kermit_send_packet(const KSession& s, int seq, UCHAR type, const UCHAR* data, std::size_t n) {
  std::size_t len = 0;
  for (int i = 0; i < s.npad && len < 64; ++i) frame[len++] = s.padc;
  const std::size_t f = kermit_frame(frame + len, seq, type, data, n, s.check_type, s.eol);
  if (f == 0) return false;
  return zm_send_bytes(frame, len + f);
}

unsigned long kermit_now_ms() {
  return zm_now_ms();
}
