// ZModem on the wire, coming in: the frame reader (hex and binary headers, the
// other side's cancel among them) and the subpacket reader.
#pragma once
#include <cstddef>

#include "platform/seam/os2_types.hpp"

// Whether the header read last was a binary one with a CRC-32, so that the data
// subpackets after it carry CRC-32 too.
extern bool zm_frame_crc32;

// What a receive keeps of the bytes before its first file, while it cannot yet
// tell a sender from a host that only printed a start: the bytes zm_read_header
// passed over that were no header (kept, up to cap), and a time past which it
// gives up waiting.
struct ZHeaderWatch {
  UCHAR* kept = nullptr;
  std::size_t cap = 0;
  std::size_t len = 0;
  ULONG until_ms = 0;  // on zm_now_ms()'s clock
};
// The watch zm_read_header fills, or null for none. Keyboard thread.
extern ZHeaderWatch* zm_header_watch;

// Reads the next header: skips what is not one (up to garbage_limit bytes, XON,
// XOFF and runs of ZPAD counted too), waits at most ticks ticks for each byte,
// and fills hdr with its four bytes. Returns the frame type, or ZM_TIMEOUT,
// ZM_ESCAPE, ZM_LOST, ZM_CANCELLED (five CANs in a row), ZM_BAD_CRC or
// ZM_GARBAGE. With a watch: the bytes passed over are kept in it, ZM_GARBAGE
// comes when it is full and ZM_TIMEOUT once its time has passed. Keyboard thread.
int zm_read_header(UCHAR hdr[4], int ticks, std::size_t garbage_limit);

// Reads a data subpacket of at most cap bytes into buf, with its CRC (32-bit or
// 16-bit), and sets *n to its length. Returns its end (ZCRCE, ZCRCG, ZCRCQ,
// ZCRCW), or ZM_TIMEOUT, ZM_ESCAPE, ZM_LOST, ZM_CANCELLED, ZM_BAD_CRC,
// ZM_TOO_LONG or ZM_BAD_ESCAPE. Keyboard thread.
int zm_read_subpacket(UCHAR* buf, std::size_t cap, std::size_t* n, bool crc32, int ticks);
