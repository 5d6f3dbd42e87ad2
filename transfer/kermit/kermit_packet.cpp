/*
 * Turns bytes into checked, printable Kermit packets and back again. Going out, kermit_encode
 * makes a data field and kermit_frame wraps it with length, sequence number, type and check.
 * Coming in, kermit_read_byte gathers one frame in the KReader over many calls, and take checks it
 * and copies out the data field, which is still encoded until kermit_decode is run on it. The
 * KReader is the only state kept between calls, so its check type and the prefixes must match what
 * the sender uses.
 */
#include "transfer/kermit/kermit_packet.hpp"

#include <cstring>

namespace {

constexpr std::size_t LONG_HEADER = 6;  // LEN SEQ TYPE LENX1 LENX2 HCHECK

// Adds bits 6 and 7 of the sum into the low six, so they count in the check as well: 193 has 3 in
// those bits, 193 + 3 = 196, and 196 & 63 = 4 goes out as '$'.
UCHAR fold6(unsigned s) {
  return k_tochar(static_cast<int>((s + ((s & 192) >> 6)) & 63));
}

unsigned sum(const UCHAR* bytes, std::size_t n) {
  unsigned s = 0;
  for (std::size_t i = 0; i < n; ++i) s += bytes[i];
  return s;
}

std::size_t check_length(int type) {
  return type == 2 ? 2 : type == 3 ? 3 : 1;
}

// The Send-Init packets and their answers are always checked with type 1, so that
// a repeated S (its ACK lost) is still read after the switch.
int check_type_of(UCHAR packet_type, int current) {
  return packet_type == 'S' || packet_type == 'I' ? 1 : current;
}

// WAIT_MARK has to stay 0, the value a new KReader starts with.
enum State { WAIT_MARK = 0, WAIT_LEN, LONG_HEAD, BODY };

KRead take(KReader& r, KPacket& packet) {
  r.state = WAIT_MARK;
  const bool is_long = k_unchar(r.body[0]) == 0;
  const std::size_t head = is_long ? LONG_HEADER : 3;
  const UCHAR type = r.body[2];
  const int ct = check_type_of(type, r.check_type);
  const std::size_t cl = check_length(ct);
  // The frame's length is known only from LEN, so it may be too short for the check its type calls
  // for. Without this test the subtractions below would wrap round to huge lengths.
  if (r.got < head + cl) return KRead::damaged;
  UCHAR want[3];
  kermit_check(ct, r.body, r.got - cl, want);
  if (std::memcmp(want, r.body + r.got - cl, cl) != 0) return KRead::damaged;
  packet.seq = k_unchar(r.body[1]);
  packet.type = type;
  packet.len = r.got - cl - head;
  if (packet.seq < 0 || packet.seq > 63) return KRead::damaged;
  std::memcpy(packet.data, r.body + head, packet.len);
  return KRead::packet;
}

}  // namespace

USHORT kermit_crc16(const UCHAR* bytes, std::size_t n) {
  unsigned crc = 0;
  for (std::size_t i = 0; i < n; ++i) {
    const unsigned c = bytes[i];
    // Works on four bits at a time, low half first; multiplying by 010201 (0x1081) stands in for a
    // 16-entry table. The single byte 0x01 gives 0x1081 after the first half and 0x1189 after the
    // second.
    unsigned q = (crc ^ c) & 017;
    crc = (crc >> 4) ^ (q * 010201);
    q = (crc ^ (c >> 4)) & 017;
    crc = (crc >> 4) ^ (q * 010201);
  }
  return static_cast<USHORT>(crc & 0xFFFF);
}

std::size_t kermit_check(int type, const UCHAR* bytes, std::size_t n, UCHAR out[3]) {
  if (type == 2) {
    const unsigned s = sum(bytes, n) & 07777;
    out[0] = k_tochar(static_cast<int>((s >> 6) & 077));
    out[1] = k_tochar(static_cast<int>(s & 077));
    return 2;
  }
  if (type == 3) {
    const unsigned c = kermit_crc16(bytes, n);
    // Sixteen bits are split 4, 6 and 6, so the first character carries only the top four.
    out[0] = k_tochar(static_cast<int>((c >> 12) & 017));
    out[1] = k_tochar(static_cast<int>((c >> 6) & 077));
    out[2] = k_tochar(static_cast<int>(c & 077));
    return 3;
  }
  out[0] = fold6(sum(bytes, n));
  return 1;
}

std::size_t kermit_frame(UCHAR* out, int seq, UCHAR type, const UCHAR* data, std::size_t n,
                         int check_type, UCHAR eol) {
  const int ct = check_type_of(type, check_type);
  const std::size_t cl = check_length(ct);
  std::size_t len = 0;
  out[len++] = KERMIT_MARK;
  const std::size_t body = 1;
  // LEN counts SEQ, TYPE, data and check, but not itself. With a one-character check 91 data bytes
  // still fit (2 + 91 + 1 = 94); 92 make a long packet.
  if (2 + n + cl <= KERMIT_MAX_SHORT) {
    out[len++] = k_tochar(static_cast<int>(2 + n + cl));
    out[len++] = k_tochar(seq & 63);
    out[len++] = type;
  } else {
    const std::size_t ext = n + cl;
    if (ext > KERMIT_MAX_LONG) return 0;
    out[len++] = k_tochar(0);
    out[len++] = k_tochar(seq & 63);
    out[len++] = type;
    // Base 95 keeps both digits printable: 1000 is 10 * 95 + 50, sent as '*' and 'R'.
    out[len++] = k_tochar(static_cast<int>(ext / 95));
    out[len++] = k_tochar(static_cast<int>(ext % 95));
    out[len] = fold6(sum(out + body, 5));
    ++len;
  }
  if (n > 0) std::memcpy(out + len, data, n);
  len += n;
  // The check covers everything from LEN on, a long header's own check included, but not MARK.
  len += kermit_check(ct, out + body, len - body, out + len);
  if (eol != 0) out[len++] = eol;
  return len;
}

KRead kermit_read_byte(KReader& r, UCHAR byte, KPacket& packet) {
  // A MARK, or a packet's length (always printable), with its 8th bit set is the
  // far side's parity: from then on the line is taken as seven bits.
  if (byte == (KERMIT_MARK | 0x80) || (r.state == WAIT_LEN && (byte & 0x80) != 0))
    r.seven_bit = true;
  if (r.seven_bit) byte &= 0x7F;
  // The encoder never leaves a bare control character in data, so a MARK means a new frame even in
  // mid-packet; the unfinished one is dropped without a damaged result.
  if (byte == KERMIT_MARK) {
    r.state = WAIT_LEN;
    r.got = 0;
    return KRead::more;
  }
  switch (r.state) {
    case WAIT_LEN: {
      const int len = k_unchar(byte);
      r.body[0] = byte;
      r.got = 1;
      if (len == 0) {
        r.state = LONG_HEAD;
        r.need = LONG_HEADER;
        return KRead::more;
      }
      // Three is the least possible: SEQ, TYPE and one check character.
      if (len < 3 || len > static_cast<int>(KERMIT_MAX_SHORT)) {
        r.state = WAIT_MARK;
        return KRead::damaged;
      }
      r.state = BODY;
      // One more than LEN, as LEN itself is stored in body too.
      r.need = 1 + static_cast<std::size_t>(len);
      return KRead::more;
    }
    case LONG_HEAD: {
      r.body[r.got++] = byte;
      if (r.got < LONG_HEADER) return KRead::more;
      const int x1 = k_unchar(r.body[3]), x2 = k_unchar(r.body[4]);
      if (fold6(sum(r.body, 5)) != r.body[5] || x1 < 0 || x1 > 95 || x2 < 0 || x2 > 94) {
        r.state = WAIT_MARK;
        return KRead::damaged;
      }
      const std::size_t ext = static_cast<std::size_t>(x1) * 95 + static_cast<std::size_t>(x2);
      if (ext > KERMIT_MAX_READ) {
        r.state = WAIT_MARK;
        return KRead::damaged;
      }
      r.need = LONG_HEADER + ext;
      r.state = BODY;
      // An extended length of 0 leaves nothing to wait for; take then finds no room for a check
      // and reports damage.
      if (r.got == r.need) return take(r, packet);
      return KRead::more;
    }
    case BODY:
      r.body[r.got++] = byte;
      if (r.got < r.need) return KRead::more;
      return take(r, packet);
    default:
      return KRead::more;
  }
}

namespace {

// One byte as it goes out; returns its length (at most 3).
std::size_t encode_one(const KPrefixes& p, UCHAR b, UCHAR* out) {
  std::size_t n = 0;
  // The 8th bit comes off first, so the rest is judged as a 7-bit character: with '&' and '#',
  // 0x8D becomes "&#M".
  if (p.qbin != 0 && (b & 0x80) != 0) {
    out[n++] = p.qbin;
    b &= 0x7F;
  }
  const UCHAR a7 = b & 0x7F;
  if (a7 < 32 || a7 == 127) {
    out[n++] = p.qctl;
    out[n++] = k_ctl(b);
  } else if (a7 == p.qctl || (p.qbin != 0 && a7 == p.qbin) || (p.rept != 0 && a7 == p.rept)) {
    out[n++] = p.qctl;
    out[n++] = b;
  } else {
    out[n++] = b;
  }
  return n;
}

}  // namespace

std::size_t kermit_encode(const KPrefixes& p, const UCHAR* src, std::size_t n, UCHAR* out,
                          std::size_t room, std::size_t* used) {
  std::size_t i = 0, len = 0;
  UCHAR unit[3];
  while (i < n) {
    const std::size_t ul = encode_one(p, src[i], unit);
    std::size_t run = 1;
    if (p.rept != 0)
      while (i + run < n && run < 94 && src[i + run] == src[i]) ++run;
    // A repeat count costs two bytes and is used only when it saves space: four 'a' shrink to
    // three bytes, while three 'a' go out singly.
    if (run > 1 && 2 + ul < run * ul) {
      if (len + 2 + ul > room) break;
      out[len++] = p.rept;
      out[len++] = k_tochar(static_cast<int>(run));
      std::memcpy(out + len, unit, ul);
      len += ul;
      i += run;
      continue;
    }
    // A unit goes in whole or not at all, so no prefix is parted from its character; the caller
    // goes on from *used.
    if (len + ul > room) break;
    std::memcpy(out + len, unit, ul);
    len += ul;
    ++i;
  }
  *used = i;
  return len;
}

long kermit_decode(const KPrefixes& p, const UCHAR* src, std::size_t n, UCHAR* out,
                   std::size_t room) {
  std::size_t i = 0, len = 0;
  while (i < n) {
    UCHAR c = src[i++];
    int run = 1;
    if (p.rept != 0 && c == p.rept) {
      // Both the count and at least one byte after it must be there.
      if (i + 1 >= n) return -1;
      run = k_unchar(src[i++]);
      if (run < 0) return -1;
      c = src[i++];
    }
    // Prefixes are undone in the order the encoder writes them: repeat, 8th bit, control.
    UCHAR high = 0;
    if (p.qbin != 0 && c == p.qbin) {
      if (i >= n) return -1;
      high = 0x80;
      c = src[i++];
    }
    if (c == p.qctl) {
      if (i >= n) return -1;
      c = src[i++];
      const UCHAR a7 = c & 0x7F;
      // Only '?' and 0x40 to 0x5F stand for control characters; anything else after qctl is
      // itself, so "#M" gives CR and "##" gives '#'.
      if ((a7 >= 0x40 && a7 <= 0x5F) || a7 == 0x3F) c = k_ctl(c);
    }
    c |= high;
    // Tested before writing, so a large count cannot run past out; on -1, out may already hold
    // earlier bytes.
    if (len + static_cast<std::size_t>(run) > room) return -1;
    std::memset(out + len, c, static_cast<std::size_t>(run));
    len += static_cast<std::size_t>(run);
  }
  return static_cast<long>(len);
}
