// Receiving files with Kermit into a directory: the Send-Init exchange, then F, A,
// D and Z packets per file until B, with a window of packets taken out of order.
#pragma once
#include "line/shared_state.hpp"
#include "platform/seam/os2_types.hpp"

// Receives every file a Kermit sender offers into directory ("" is the current
// one), each where a ZModem receive puts it (see zmodem_target): the name checked
// (no absolute name, no "..", no control characters, nothing through a link below
// the directory; started_by_host: its last component only), written as NAME.part
// and put in place when whole, an existing file kept (the new one takes a free
// name, name.1, ...); a sender's resend goes on with the part a failed receive of
// the same name and length left in this run. The A packet's length, date and
// type are kept (text turns CRLF into LF; binary otherwise). Esc sends an E packet
// and ends; the sender's E packet shows its text. Shows progress and one result
// line per file. Takes the port over and gives it back. Returns 0 when every file
// arrived whole, 1 otherwise. Keyboard thread, port_owner held.
USHORT kermit_receive(const char* directory, bool started_by_host = false) REQUIRES(port_owner);
