#include "transfer/zmodem/zmodem_frame.hpp"

#include "transfer/zmodem/zmodem_crc.hpp"
#include "transfer/zmodem/zmodem_line.hpp"
#include "transfer/zmodem/zmodem_wire.hpp"

bool zm_frame_crc32 = false;
ZHeaderWatch* zm_header_watch = nullptr;

namespace {

// While a header is hunted under a watch, every byte read is kept, and the
// bytes of a header that turns out whole are taken back off.
bool hunting = false;

// A full watch ends the hunt before a byte it could not keep is taken.
int raw(int ticks) {
  ZHeaderWatch* w = hunting ? zm_header_watch : nullptr;
  if (w != nullptr && w->len >= w->cap) return ZM_GARBAGE;
  const int c = zm_raw(ticks);
  if (w != nullptr && c >= 0) w->kept[w->len++] = static_cast<UCHAR>(c);
  return c;
}

void unread() {
  zm_unread();
  ZHeaderWatch* w = zm_header_watch;
  if (hunting && w != nullptr && w->len > 0) --w->len;
}

// A subpacket's end, told apart from a data byte.
constexpr int FRAME_END = 0x100;

bool flow_byte(int c) {
  return (c & 0x7F) == XON || (c & 0x7F) == XOFF;
}

// The next byte that is not flow control.
int clean_raw(int ticks) {
  for (;;) {
    const int c = raw(ticks);
    if (c < 0 || !flow_byte(c)) return c;
  }
}

// The next byte with ZDLE escapes undone: a data byte, FRAME_END | end for a
// subpacket's end, or an error. ZDLE and four more CANs are the cancel.
int unescaped(int ticks) {
  int c = clean_raw(ticks);
  if (c != ZDLE) return c;
  for (int cans = 1;; ++cans) {
    c = clean_raw(ticks);
    if (c < 0) return c;
    if (c != CAN) break;
    if (cans == 4) return ZM_CANCELLED;
  }
  if (c == ZCRCE || c == ZCRCG || c == ZCRCQ || c == ZCRCW) return FRAME_END | c;
  if (c == ZRUB0) return 0x7F;
  if (c == ZRUB1) return 0xFF;
  if ((c & 0x60) == 0x40) return c ^ 0x40;
  return ZM_BAD_ESCAPE;
}

// n bytes with their escapes undone; a subpacket's end among them is damage.
int escaped_bytes(UCHAR* out, int n, int ticks) {
  for (int i = 0; i < n; ++i) {
    const int c = unescaped(ticks);
    if (c < 0) return c;
    if (c & FRAME_END) return ZM_BAD_CRC;
    out[i] = static_cast<UCHAR>(c);
  }
  return 0;
}

// A CRC-32 as it is sent, low byte first.
ULONG low_first(const UCHAR* b) {
  return static_cast<ULONG>(b[0]) | static_cast<ULONG>(b[1]) << 8 | static_cast<ULONG>(b[2]) << 16 |
         static_cast<ULONG>(b[3]) << 24;
}

int hex_digit(int c) {
  c &= 0x7F;
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  if (c >= 'A' && c <= 'F') return c - 'A' + 10;
  return -1;
}

int hex_header(UCHAR frame[7], int ticks) {
  for (int i = 0; i < 7; ++i) {
    int v = 0;
    for (int d = 0; d < 2; ++d) {
      const int c = clean_raw(ticks);
      if (c < 0) return c;
      const int h = hex_digit(c);
      if (h < 0) return ZM_BAD_CRC;
      v = v << 4 | h;
    }
    frame[i] = static_cast<UCHAR>(v);
  }
  if (zm_crc16(frame, 7) != 0) return ZM_BAD_CRC;
  // CR and LF end the header; take them, without waiting, so a subpacket after it
  // starts clean.
  for (int i = 0; i < 2; ++i) {
    const int c = raw(1);
    if (c < 0) break;
    if ((c & 0x7F) != '\r' && (c & 0x7F) != '\n') {
      unread();
      break;
    }
  }
  zm_frame_crc32 = false;
  return frame[0];
}

int binary_header(UCHAR frame[9], bool crc32, int ticks) {
  const int got = escaped_bytes(frame, crc32 ? 9 : 7, ticks);
  if (got < 0) return got;
  if (crc32) {
    if (~zm_crc32(frame, 5) != low_first(frame + 5)) return ZM_BAD_CRC;
  } else if (zm_crc16(frame, 7) != 0) {
    return ZM_BAD_CRC;
  }
  zm_frame_crc32 = crc32;
  return frame[0];
}

}  // namespace

namespace {

// The watch's time is up, or its store full.
int watch_ended() {
  const ZHeaderWatch* w = zm_header_watch;
  if (w == nullptr) return 0;
  if (w->len >= w->cap) return ZM_GARBAGE;
  if (static_cast<LONG>(zm_now_ms() - w->until_ms) >= 0) return ZM_TIMEOUT;
  return 0;
}

int hunt_header(UCHAR hdr[4], int ticks, std::size_t garbage_limit) {
  std::size_t garbage = 0;
  int cans = 0;
  for (;;) {
    if (const int end = watch_ended()) return end;
    const std::size_t start = zm_header_watch ? zm_header_watch->len : 0;
    int c = raw(ticks);
    if (c < 0) return c;
    if (c == CAN) {
      if (++cans >= 5) return ZM_CANCELLED;
      continue;
    }
    cans = 0;
    // Flow control between frames is no sign of a sender: a flood of it counts.
    if ((c & 0x7F) != ZPAD) {
      if (++garbage > garbage_limit) return ZM_GARBAGE;
      continue;
    }
    int pads = 1;
    do {
      if (++pads > 2 && ++garbage > garbage_limit) return ZM_GARBAGE;
      if (const int end = watch_ended()) return end;
      c = clean_raw(ticks);
    } while (c >= 0 && (c & 0x7F) == ZPAD);
    if (c < 0) return c;
    if (c != ZDLE) {
      unread();
      continue;
    }
    c = clean_raw(ticks);
    if (c < 0) return c;
    UCHAR frame[9];
    int type;
    if (c == ZHEX) {
      type = hex_header(frame, ticks);
    } else if (c == ZBIN || c == ZBIN32) {
      type = binary_header(frame, c == ZBIN32, ticks);
    } else {
      if (c == CAN) cans = 2;
      continue;
    }
    if (type >= 0) {
      for (int i = 0; i < 4; ++i) hdr[i] = frame[1 + i];
      if (zm_header_watch != nullptr && start < zm_header_watch->len) zm_header_watch->len = start;
    }
    return type;
  }
}

}  // namespace

int zm_read_header(UCHAR hdr[4], int ticks, std::size_t garbage_limit) {
  hunting = true;
  const int type = hunt_header(hdr, ticks, garbage_limit);
  hunting = false;
  return type;
}

int zm_read_subpacket(UCHAR* buf, std::size_t cap, std::size_t* n, bool crc32, int ticks) {
  std::size_t len = 0;
  *n = 0;
  for (;;) {
    // Plain bytes straight from the input buffer; escapes and flow control take
    // the slow road.
    while (zm_input_pos < zm_input_len && len < cap) {
      const UCHAR b = zm_input[zm_input_pos];
      if (b == ZDLE || flow_byte(b)) break;
      buf[len++] = b;
      ++zm_input_pos;
    }
    const int c = unescaped(ticks);
    if (c < 0) return c;
    if (c & FRAME_END) {
      const UCHAR end = static_cast<UCHAR>(c & 0xFF);
      UCHAR check[4];
      const int got = escaped_bytes(check, crc32 ? 4 : 2, ticks);
      if (got < 0) return got;
      if (crc32) {
        if (~zm_crc32(&end, 1, zm_crc32(buf, len)) != low_first(check)) return ZM_BAD_CRC;
      } else if (zm_crc16(check, 2, zm_crc16(&end, 1, zm_crc16(buf, len))) != 0) {
        return ZM_BAD_CRC;
      }
      *n = len;
      return end;
    }
    if (len == cap) return ZM_TOO_LONG;
    buf[len++] = static_cast<UCHAR>(c);
  }
}
