// The Esc poll and the line drain of the long port operations.
#pragma once
#include "line/shared_state.hpp"
#include "platform/seam/os2_types.hpp"
#include "platform/serial_port.hpp"

// Read time-out of the drain.
inline constexpr Millis DRAIN_TIMEOUT{100};
// Longest a drain goes on, in milliseconds, on a line that never falls quiet.
inline constexpr ULONG DRAIN_LIMIT_MS = 3000;

// Takes every waiting key, without waiting, up to and including the first Esc;
// on an Esc flushes the rest of the type-ahead and returns 1, else returns 0 (the
// keys taken are lost). Keyboard thread.
USHORT escape_pressed();

// Reads and discards the port's input, one byte at a time with a read time-out of
// DRAIN_TIMEOUT in wait-for-something mode, until a read finds nothing or
// DRAIN_LIMIT_MS have passed (what comes after is left in the port); the reads
// take their own mode and time-out, so the port's timing is left as it was. The
// caller holds port_owner. Keyboard thread.
void drain_input() REQUIRES(port_owner);

// Reads what the far end sends after a transfer's end or cancel, until the line
// has been quiet for quiet (wait-for-something reads) or DRAIN_LIMIT_MS
// have passed, dropping the transfer's own answers: ACK, NAK, CAN and BS, and when
// starts is true a 'C' or 'G' that stands alone (last of what arrived, or followed
// by another answer). At the first other byte the host is talking: that byte and
// the rest of what arrived with it are shown and captured (show_host_text) and the
// drain ends, leaving what follows to the receive thread. The port's timing is
// left as it was. The caller holds port_owner. Keyboard thread.
void drain_answers(bool starts, Millis quiet) REQUIRES(port_owner);

// The part of n bytes already read that drain_answers would drop: the count of
// leading transfer answers (n when all of them are). Any thread.
USHORT count_answers(const UCHAR* bytes, USHORT n, bool starts);
