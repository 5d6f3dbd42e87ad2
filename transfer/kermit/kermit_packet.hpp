// Kermit packets on the wire: the block checks, the frame around a packet
// (MARK, LEN, SEQ, TYPE, DATA, CHECK; long packets with LENX1, LENX2 and a header
// check), a reader that takes a packet byte by byte, and the prefix encoding of
// the data field (control, 8th-bit and repeat prefixes).
#pragma once
#include <cstddef>

#include "platform/seam/os2_types.hpp"

inline constexpr UCHAR KERMIT_MARK = 0x01;
inline constexpr std::size_t KERMIT_MAX_LONG = 9024;  // longest data and check of a packet
inline constexpr std::size_t KERMIT_MAX_SHORT = 94;   // longest LEN of a short packet
// Longest a long packet read may be: C-Kermit asked for 9024 sends 9025, with DEL
// as LENX1, so the reader takes LENX1 up to 95.
inline constexpr std::size_t KERMIT_MAX_READ = 95 * 95 + 94;
// A decoded data field: repeat counts make it up to 94 times its length; no
// sender's packet comes near that, so room for 32 times.
inline constexpr std::size_t KERMIT_MAX_DECODED = 32 * KERMIT_MAX_READ;
// Room for a whole encoded packet with its frame and the line's end.
inline constexpr std::size_t KERMIT_FRAME_SIZE = KERMIT_MAX_LONG + 16;

constexpr UCHAR k_tochar(int x) {
  return static_cast<UCHAR>(x + 32);
}
constexpr int k_unchar(UCHAR c) {
  return static_cast<int>(c) - 32;
}
constexpr UCHAR k_ctl(UCHAR c) {
  return static_cast<UCHAR>(c ^ 64);
}

// CRC-16 of Kermit (the reflected CCITT polynomial 0x8408, starting at 0).
USHORT kermit_crc16(const UCHAR* bytes, std::size_t n);

// The block check of type 1 (6-bit sum), 2 (12-bit sum) or 3 (CRC-16) over n bytes,
// as printable characters in out. Returns how many (the type's length).
std::size_t kermit_check(int type, const UCHAR* bytes, std::size_t n, UCHAR out[3]);

// Builds the frame of a packet into out (KERMIT_FRAME_SIZE bytes): MARK, then a
// short packet when it fits (LEN at most 94), else a long one, the check, and eol
// (0: none). Returns the frame's length, or 0 when data is too long for either.
std::size_t kermit_frame(UCHAR* out, int seq, UCHAR type, const UCHAR* data, std::size_t n,
                         int check_type, UCHAR eol);

// A packet as the reader gives it: its sequence number, type and data field, still
// prefix-encoded.
struct KPacket {
  int seq = 0;
  UCHAR type = 0;
  std::size_t len = 0;
  UCHAR data[KERMIT_MAX_READ];
};

// What kermit_read_byte says after each byte.
enum class KRead {
  more,     // nothing yet
  packet,   // a packet has arrived whole and its check is right
  damaged,  // a frame arrived with a wrong check or an impossible length
};

// The reader's state. A MARK starts a packet afresh wherever it comes; bytes
// between packets are passed over.
struct KReader {
  int check_type = 1;  // what packets other than S and I are checked with
  // The line has parity: the 8th bit of every byte is dropped. Set by the reader
  // itself when a MARK or a LEN comes with its 8th bit set (the far side's parity).
  bool seven_bit = false;
  int state = 0;
  std::size_t need = 0;  // bytes the frame has after its MARK
  std::size_t got = 0;
  // Everything after MARK as it came: LEN, SEQ, TYPE (a long packet's LENX1,
  // LENX2, HCHECK), DATA, CHECK.
  UCHAR body[KERMIT_MAX_READ + 8];
};

// Takes one byte from the line; on KRead::packet, packet holds what came.
// Keyboard thread (as every caller), or any one thread per reader.
KRead kermit_read_byte(KReader& r, UCHAR byte, KPacket& packet);

// The prefixes in use in one direction. 0 means not in use (qbin, rept).
struct KPrefixes {
  UCHAR qctl = '#';
  UCHAR qbin = 0;
  UCHAR rept = 0;
};

// Encodes bytes from src[0..n) into out, at most room bytes of it, every control
// character (and DEL, and their 8th-bit forms) prefixed, the 8th bit prefixed when
// qbin is set, runs of more than three equal bytes as a repeat count. *used is how
// many source bytes went in. Returns the encoded length.
std::size_t kermit_encode(const KPrefixes& p, const UCHAR* src, std::size_t n, UCHAR* out,
                          std::size_t room, std::size_t* used);

// Decodes a data field into out (room bytes). Returns the decoded length, or
// -1 when the field is malformed (a prefix at its end) or would not fit.
long kermit_decode(const KPrefixes& p, const UCHAR* src, std::size_t n, UCHAR* out,
                   std::size_t room);
