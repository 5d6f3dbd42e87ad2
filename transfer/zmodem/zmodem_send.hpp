// Sending files with ZModem, the partner of zmodem_receive.
#pragma once
#include "line/shared_state.hpp"
#include "platform/seam/os2_types.hpp"

inline constexpr int ZM_ANSWER_TICKS = 100;  // ticks (10 s) an answer is awaited
inline constexpr int ZM_MAX_TRIES = 10;      // sends of one header before the send gives up
inline constexpr ULONG ZM_BLOCK = 1024;      // data bytes a subpacket

// Sends the count files named by paths to a ZModem receiver on com_handle.
//
// Every file is looked at first: one that cannot be opened or is not a regular
// file prints "\r\n\nError Opening file: %s\r\n" and the call returns 1 before the
// port is touched. Then the port is taken over and given back at the end. "rz\r"
// and ZRQINIT start the far side's rz; its ZRINIT says what it takes (CRC-32,
// escaped control characters, a buffer size that windows the stream with ZCRCW,
// or none: streaming at full speed). Each file goes as ZFILE (base name, length,
// octal modification time), then data from the offset the receiver's ZRPOS asks
// (a resume starts there; a ZRPOS in mid-stream goes back to it), then ZEOF. ZSKIP
// passes a file over. The session ends with ZFIN and "OO". Esc sends the cancel
// sequence; the receiver's cancel ends the send. Returns 0 when every file went
// whole or was skipped by the receiver, 1 otherwise. Keyboard thread, port_owner
// held.
USHORT zmodem_send(const char* const* paths, int count) REQUIRES(port_owner);
