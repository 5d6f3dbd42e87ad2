// Receiving files with ZModem: the receive state machine over the frame and
// subpacket readers, into a directory with the batch name rules.
#pragma once
#include "platform/seam/os2_types.hpp"

inline constexpr int ZM_HEADER_TICKS = 100;  // ticks (10 s) a header is awaited
inline constexpr int ZM_MAX_ERRORS = 10;     // errors in a row that end the transfer
inline constexpr ULONG ZM_SUBPACKET_MAX = 8192;

// Receives every file a ZModem sender offers into directory ("" is the current
// directory): tells the sender what it can take (ZRINIT: full duplex, overlapped
// I/O, CRC-32), takes each ZFILE into a file below directory (see zmodem_target),
// its data from where the file stands (0, or the existing length for a resume)
// with ZRPOS after a damaged subpacket, keeps the modification time ZFILE gave,
// and ends with ZFIN and the sender's "OO". A file that fails keeps what arrived
// under its name and says so. Esc sends the cancel sequence (eight CAN, eight BS);
// the sender's cancel ends it too. Shows a progress line and one result line for
// each file. A directory that is not there gets "Not a directory" and the cancel
// sequence. Takes the port over and gives it back. Returns 0 when every file
// arrived whole, 1 otherwise. Keyboard thread, port_sem held.
USHORT zmodem_receive(const char* directory);
