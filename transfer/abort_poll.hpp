// The Esc poll and the line drain of the long port operations.
#pragma once
#include "platform/seam/os2_types.hpp"

// Read time-out of the drain, in hundredths of a second.
inline constexpr USHORT DRAIN_TIMEOUT = 10;
// Longest a drain goes on, in milliseconds, on a line that never falls quiet.
inline constexpr ULONG DRAIN_LIMIT_MS = 3000;

// Takes every waiting key, without waiting, up to and including the first Esc;
// on an Esc flushes the rest of the type-ahead and returns 1, else returns 0 (the
// keys taken are lost). Keyboard thread.
USHORT escape_pressed();

// Reads and discards the port's input, one byte at a time with a read time-out of
// DRAIN_TIMEOUT in wait-for-something mode, until a read finds nothing or
// DRAIN_LIMIT_MS have passed (what comes after is left in the port); the port's
// device control block is then as it was at the call. The caller holds
// port_sem. Keyboard thread.
void drain_input();
