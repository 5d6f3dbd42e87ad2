// The port while a ZModem transfer runs: taken over (8N1, no flow control, its
// own time-outs) and given back, read through a buffer a tick at a time so that
// Esc is seen within a tenth of a second, written from a ZOut.
#pragma once
#include <cstddef>

#include "line/shared_state.hpp"
#include "platform/seam/os2_types.hpp"
#include "platform/seam/port_types.hpp"
#include "transfer/zmodem/zmodem_wire.hpp"

// What a read gives instead of a byte.
inline constexpr int ZM_TIMEOUT = -1;     // nothing came in the time allowed
inline constexpr int ZM_ESCAPE = -2;      // the user pressed Esc
inline constexpr int ZM_LOST = -3;        // the port's device has gone
inline constexpr int ZM_CANCELLED = -4;   // the other side sent its cancel (five CANs)
inline constexpr int ZM_BAD_CRC = -5;     // a header or subpacket failed its check
inline constexpr int ZM_GARBAGE = -6;     // too many bytes without a header
inline constexpr int ZM_TOO_LONG = -7;    // a subpacket longer than its buffer
inline constexpr int ZM_BAD_ESCAPE = -8;  // ZDLE followed by a byte that is no escape

// One tick: the longest a single read waits.
inline constexpr Millis ZM_TICK{100};
inline constexpr std::size_t ZM_INPUT_SIZE = 8192;

// Saves the port's settings and puts the transfer's own on. Keyboard thread, as
// every call here, with port_owner held.
void zm_line_take() REQUIRES(port_owner);
// Puts the saved settings back; says so when the port refuses them.
void zm_line_give_back();

// The input buffer; zm_raw takes from it and refills it.
extern UCHAR zm_input[ZM_INPUT_SIZE];
extern std::size_t zm_input_pos, zm_input_len;

// Refills the buffer: waits up to ticks ticks for anything (Esc polled before each
// read) and returns the first byte, or ZM_TIMEOUT, ZM_ESCAPE or ZM_LOST. ticks 0
// looks once without waiting.
int zm_fill(int ticks);

// The next byte from the line (as zm_fill when the buffer is empty).
inline int zm_raw(int ticks) {
  if (zm_input_pos < zm_input_len) return zm_input[zm_input_pos++];
  return zm_fill(ticks);
}

// Puts the byte read last back, to be read again.
void zm_unread();

// Drops what is buffered.
void zm_forget_input();

// Writes what out holds and empties it. False when the far end did not take it all
// within the write time-out or the port has gone.
bool zm_send(ZOut& out);
// Writes bytes at once, for the cancel sequence and the closing "OO".
bool zm_send_bytes(const UCHAR* bytes, std::size_t n);

// Milliseconds on the platform's clock.
ULONG zm_now_ms();
