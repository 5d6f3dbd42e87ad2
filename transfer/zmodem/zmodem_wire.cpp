/*
 * Encodes outgoing headers and data subpackets by appending them to a ZOut; nothing is sent here
 * and no append checks for room. Frame contents and checks pass through zm_put_escaped, which
 * reads one escape table shared by all buffers, so a change by zm_escape_controls affects
 * everything encoded afterwards. The last field carries the escaping state from one call to the
 * next.
 */
#include "transfer/zmodem/zmodem_wire.hpp"

#include <array>

#include "transfer/zmodem/zmodem_crc.hpp"

const UCHAR zm_cancel_sequence[16] = {CAN, CAN, CAN, CAN, CAN, CAN, CAN, CAN,
                                      8,   8,   8,   8,   8,   8,   8,   8};

namespace {

// 1: always escaped; 2: escaped after '@' (CR); 0: as it is.
std::array<UCHAR, 256> escape_kind;
bool controls_escaped = false;
bool table_ready = false;

void build_table(bool controls) {
  for (int c = 0; c < 256; ++c) {
    UCHAR kind = 0;
    const int low = c & 0x7F;
    if (low == ZDLE || low == DLE || low == XON || low == XOFF) kind = 1;
    if (low == '\r') kind = 2;
    // Matches 0x00 to 0x1F and 0x80 to 0x9F. It must come after the CR rule, so that CR is then
    // escaped wherever it stands.
    if (controls && (c & 0x60) == 0) kind = 1;
    escape_kind[c] = kind;
  }
  controls_escaped = controls;
  table_ready = true;
}

constexpr char HEX[] = "0123456789abcdef";

void put_raw(ZOut& out, UCHAR b) {
  // Leaves out.last alone, so callers set it themselves before more escaped bytes follow.
  out.bytes[out.len++] = b;
}

// The check after a header or subpacket, escaped: a CRC-32 low byte first, a
// CRC-16 high byte first.
void put_check(ZOut& out, bool crc32, ULONG crc32_value, USHORT crc16_value) {
  const UCHAR c[4] = {static_cast<UCHAR>(crc32_value), static_cast<UCHAR>(crc32_value >> 8),
                      static_cast<UCHAR>(crc32_value >> 16), static_cast<UCHAR>(crc32_value >> 24)};
  const UCHAR d[2] = {static_cast<UCHAR>(crc16_value >> 8), static_cast<UCHAR>(crc16_value)};
  if (crc32)
    zm_put_escaped(out, c, 4);
  else
    zm_put_escaped(out, d, 2);
}

}  // namespace

void zm_escape_controls(bool on) {
  build_table(on);
}

bool zm_escaping_controls() {
  return controls_escaped;
}

void zm_put_escaped(ZOut& out, const UCHAR* bytes, std::size_t n) {
  // An unbuilt table is all zero and would let even ZDLE through unescaped.
  if (!table_ready) build_table(false);
  UCHAR* p = out.bytes + out.len;
  UCHAR last = out.last;
  for (std::size_t i = 0; i < n; ++i) {
    const UCHAR c = bytes[i];
    const UCHAR kind = escape_kind[c];
    // XON 0x11 goes out as ZDLE 0x51; CR 0x0D after '@' as ZDLE 0x4D.
    if (kind == 1 || (kind == 2 && (last & 0x7F) == '@')) {
      *p++ = ZDLE;
      *p++ = static_cast<UCHAR>(c ^ 0x40);
    } else {
      *p++ = c;
    }
    // Keeps the byte before escaping, as the '@' rule is about the data.
    last = c;
  }
  out.len = static_cast<std::size_t>(p - out.bytes);
  out.last = last;
}

void zm_set_pos(UCHAR hdr[4], ULONG pos) {
  // Position 0x12345678 gives 78 56 34 12.
  for (int i = 0; i < 4; ++i) hdr[i] = static_cast<UCHAR>(pos >> (8 * i));
}

ULONG zm_pos(const UCHAR hdr[4]) {
  return static_cast<ULONG>(hdr[0]) | static_cast<ULONG>(hdr[1]) << 8 |
         static_cast<ULONG>(hdr[2]) << 16 | static_cast<ULONG>(hdr[3]) << 24;
}

void zm_hex_header(ZOut& out, UCHAR type, const UCHAR hdr[4]) {
  const UCHAR frame[5] = {type, hdr[0], hdr[1], hdr[2], hdr[3]};
  const USHORT crc = zm_crc16(frame, 5);
  const UCHAR all[7] = {frame[0],
                        frame[1],
                        frame[2],
                        frame[3],
                        frame[4],
                        static_cast<UCHAR>(crc >> 8),
                        static_cast<UCHAR>(crc)};
  put_raw(out, ZPAD);
  put_raw(out, ZPAD);
  put_raw(out, ZDLE);
  put_raw(out, ZHEX);
  // Seven bytes become 14 digits, which need no escaping.
  for (UCHAR b : all) {
    put_raw(out, static_cast<UCHAR>(HEX[b >> 4]));
    put_raw(out, static_cast<UCHAR>(HEX[b & 0x0F]));
  }
  put_raw(out, '\r');
  put_raw(out, 0x8A);
  if (type != ZACK && type != ZFIN) put_raw(out, XON);
  out.last = 0;
}

void zm_bin_header(ZOut& out, UCHAR type, const UCHAR hdr[4], bool crc32) {
  const UCHAR frame[5] = {type, hdr[0], hdr[1], hdr[2], hdr[3]};
  put_raw(out, ZPAD);
  put_raw(out, ZDLE);
  put_raw(out, crc32 ? ZBIN32 : ZBIN);
  out.last = 0;
  zm_put_escaped(out, frame, 5);
  // The complement is applied here because zm_crc32 returns the running value.
  put_check(out, crc32, ~zm_crc32(frame, 5), zm_crc16(frame, 5));
}

void zm_subpacket(ZOut& out, const UCHAR* data, std::size_t n, UCHAR end, bool crc32) {
  zm_put_escaped(out, data, n);
  put_raw(out, ZDLE);
  put_raw(out, end);
  // The end byte now precedes the check, so a CR there is judged against it and not against the
  // data. The CRC takes in the end byte by continuing from the data's value; the ZDLE before it is
  // not counted.
  out.last = end;
  if (crc32)
    put_check(out, true, ~zm_crc32(&end, 1, zm_crc32(data, n)), 0);
  else
    put_check(out, false, 0, zm_crc16(&end, 1, zm_crc16(data, n)));
}
