// ZModem on the wire, going out: the frame codes, ZDLE escaping, the header
// encoder (hex, binary with CRC-16, binary with CRC-32) and data subpackets.
#pragma once
#include <cstddef>

#include "platform/seam/os2_types.hpp"

inline constexpr UCHAR ZPAD = '*', ZDLE = 0x18, ZBIN = 'A', ZHEX = 'B', ZBIN32 = 'C';
inline constexpr UCHAR XON = 0x11, XOFF = 0x13, DLE = 0x10, CAN = 0x18;

// Frame types.
inline constexpr UCHAR ZRQINIT = 0, ZRINIT = 1, ZSINIT = 2, ZACK = 3, ZFILE = 4, ZSKIP = 5,
                       ZNAK = 6, ZABORT = 7, ZFIN = 8, ZRPOS = 9, ZDATA = 10, ZEOF = 11, ZFERR = 12,
                       ZCRC = 13, ZCHALLENGE = 14, ZCOMPL = 15, ZCAN = 16, ZFREECNT = 17,
                       ZCOMMAND = 18, ZSTDERR = 19;

// How a data subpacket ends: ZCRCE end of frame, ZCRCG more follow with no answer,
// ZCRCQ more follow and a ZACK is wanted, ZCRCW the sender waits for a ZACK.
inline constexpr UCHAR ZCRCE = 'h', ZCRCG = 'i', ZCRCQ = 'j', ZCRCW = 'k';
inline constexpr UCHAR ZRUB0 = 'l', ZRUB1 = 'm';  // ZDLE forms of 0x7F and 0xFF

// Header bytes: flags ZF0..ZF3 count from the end, a position is little-endian.
inline constexpr int ZF0 = 3, ZF1 = 2, ZP0 = 0, ZP1 = 1;
// ZRINIT capabilities (ZF0).
inline constexpr UCHAR CANFDX = 0x01, CANOVIO = 0x02, CANFC32 = 0x20, ESCCTL = 0x40;
// ZSINIT flags (ZF0).
inline constexpr UCHAR TESCCTL = 0x40;
// ZFILE conversion (ZF0).
inline constexpr UCHAR ZCBIN = 1, ZCRESUM = 3;

// The eight CANs and eight backspaces that stop the other side.
extern const UCHAR zm_cancel_sequence[16];

// Bytes waiting to go out. Escaping looks at the byte sent last ('@' then CR).
struct ZOut {
  static constexpr std::size_t SIZE = 24 * 1024;
  UCHAR bytes[SIZE];
  std::size_t len = 0;
  UCHAR last = 0;
};

// Escapes every control character from now on (on) or only those flow control
// and telnet take (ZDLE, DLE, XON, XOFF and their high-bit forms, CR after '@').
// Keyboard thread, as every call here.
void zm_escape_controls(bool on);
bool zm_escaping_controls();

// Appends n bytes ZDLE-escaped. The caller leaves room for 2 * n bytes.
void zm_put_escaped(ZOut& out, const UCHAR* bytes, std::size_t n);

// The four header bytes of a position.
void zm_set_pos(UCHAR hdr[4], ULONG pos);
ULONG zm_pos(const UCHAR hdr[4]);

// Appends a header of type with its four bytes: hex (ZPAD ZPAD ZDLE 'B', hex
// digits, CR LF, and XON unless the type is ZACK or ZFIN), or binary with a 16-
// or 32-bit CRC.
void zm_hex_header(ZOut& out, UCHAR type, const UCHAR hdr[4]);
void zm_bin_header(ZOut& out, UCHAR type, const UCHAR hdr[4], bool crc32);

// Appends a data subpacket: n bytes (at most 8192), ZDLE and end, and the CRC of
// the data and the end byte, escaped. The caller leaves room for 2 * n + 16.
void zm_subpacket(ZOut& out, const UCHAR* data, std::size_t n, UCHAR end, bool crc32);
