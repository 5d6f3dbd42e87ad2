/*
 * Runs received bytes through a small state machine that picks out ZModem start headers. zm_detect
 * skips plain text and hands the other bytes to step, which collects seven decoded bytes for judge
 * to check. All progress lives in ZDetect, so a header may be split between calls.
 */
#include "transfer/zmodem/zmodem_detect.hpp"

#include <cstring>

#include "transfer/zmodem/zmodem_crc.hpp"
#include "transfer/zmodem/zmodem_wire.hpp"

namespace {

// HUNT must stay first, because a new ZDetect starts with state 0.
enum State { HUNT, PAD, PAD_DLE, HEX, BINARY };

int hex_value(UCHAR c) {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  return -1;
}

ZStart judge(ZDetect& d) {
  d.state = HUNT;
  // Type, four header bytes and the CRC, high byte first, so an intact frame leaves 0.
  if (zm_crc16(d.frame, 7) != 0) return ZStart::none;
  if (d.frame[0] == ZRQINIT) return ZStart::receive;
  if (d.frame[0] == ZRINIT) return ZStart::send;
  return ZStart::none;
}

ZStart step(ZDetect& d, UCHAR c) {
  switch (d.state) {
    case PAD:
      if (c == ZDLE) {
        d.state = PAD_DLE;
        return ZStart::none;
      }
      if (c == ZPAD) return ZStart::none;
      break;
    case PAD_DLE:
      // Cleared before either format begins, which keeps count within the seven bytes of frame.
      d.count = 0;
      d.nibble = 0;
      d.escaped = false;
      if (c == ZHEX) {
        d.state = HEX;
        return ZStart::none;
      }
      if (c == ZBIN) {
        d.state = BINARY;
        return ZStart::none;
      }
      break;
    case HEX: {
      const int v = hex_value(c);
      if (v < 0) break;
      if (d.nibble == 0) {
        d.frame[d.count] = static_cast<UCHAR>(v << 4);
        d.nibble = 1;
        return ZStart::none;
      }
      d.frame[d.count++] |= static_cast<UCHAR>(v);
      d.nibble = 0;
      return d.count == 7 ? judge(d) : ZStart::none;
    }
    case BINARY:
      if (c == ZDLE && !d.escaped) {
        d.escaped = true;
        return ZStart::none;
      }
      // An escaped byte has bit 0x40 flipped: 0x58 after ZDLE is stored as 0x18.
      d.frame[d.count++] = d.escaped ? static_cast<UCHAR>(c ^ 0x40) : c;
      d.escaped = false;
      return d.count == 7 ? judge(d) : ZStart::none;
    default:
      break;
  }
  // The byte that broke the pattern may itself open the next header, so a ZPAD goes to PAD.
  d.state = c == ZPAD ? PAD : HUNT;
  return ZStart::none;
}

}  // namespace

ZStart zm_detect(ZDetect& d, const UCHAR* bytes, std::size_t n) {
  ZStart found = ZStart::none;
  for (std::size_t i = 0; i < n; ++i) {
    // The common case, text, is passed over to the next ZPAD at memchr's speed.
    if (d.state == HUNT) {
      const void* pad = std::memchr(bytes + i, ZPAD, n - i);
      if (pad == nullptr) break;
      i = static_cast<std::size_t>(static_cast<const UCHAR*>(pad) - bytes);
    }
    const ZStart s = step(d, bytes[i]);
    // With several starts in one call, the last one wins.
    if (s != ZStart::none) found = s;
  }
  return found;
}
