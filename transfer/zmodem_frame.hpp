// ZModem on the wire, coming in: the frame reader (hex and binary headers, the
// other side's cancel among them) and the subpacket reader.
#pragma once
#include <cstddef>

#include "platform/seam/os2_types.hpp"

// Whether the header read last was a binary one with a CRC-32, so that the data
// subpackets after it carry CRC-32 too.
extern bool zm_frame_crc32;

// Reads the next header: skips what is not one (up to garbage_limit bytes, XON and
// XOFF not counted), waits at most ticks ticks for each byte, and fills hdr with
// its four bytes. Returns the frame type, or ZM_TIMEOUT, ZM_ESCAPE, ZM_LOST,
// ZM_CANCELLED (five CANs in a row), ZM_BAD_CRC or ZM_GARBAGE. Keyboard thread.
int zm_read_header(UCHAR hdr[4], int ticks, std::size_t garbage_limit);

// Reads a data subpacket of at most cap bytes into buf, with its CRC (32-bit or
// 16-bit), and sets *n to its length. Returns its end (ZCRCE, ZCRCG, ZCRCQ,
// ZCRCW), or ZM_TIMEOUT, ZM_ESCAPE, ZM_LOST, ZM_CANCELLED, ZM_BAD_CRC,
// ZM_TOO_LONG or ZM_BAD_ESCAPE. Keyboard thread.
int zm_read_subpacket(UCHAR* buf, std::size_t cap, std::size_t* n, bool crc32, int ticks);
