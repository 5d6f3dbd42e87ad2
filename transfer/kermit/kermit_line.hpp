// The port while a Kermit transfer runs: taken over as for ZModem, but a line with
// parity (7E1, 7O1, 7N2, ...) keeps its format, and the transfer is told it has
// only seven bits. Packets are read with a time-out, Esc seen within a tick, and
// written framed with the session's check, padding and end of line.
#pragma once
#include <cstddef>

#include "line/shared_state.hpp"
#include "platform/seam/os2_types.hpp"
#include "transfer/kermit/kermit_init.hpp"
#include "transfer/kermit/kermit_packet.hpp"

// What kermit_read_packet gives besides a packet.
inline constexpr int K_PACKET = 0;
inline constexpr int K_TIMEOUT = -1;
inline constexpr int K_ESCAPE = -2;
inline constexpr int K_LOST = -3;
inline constexpr int K_DAMAGED = -9;

// Takes the port over; returns true when the line passes only seven bits (it
// has parity or seven data bits). Keyboard thread, port_owner held, as every call here.
bool kermit_line_take() REQUIRES(port_owner);
void kermit_line_give_back();

// Waits up to ms milliseconds for a packet. Returns K_PACKET with packet filled,
// K_DAMAGED (a frame with a bad check), K_TIMEOUT, K_ESCAPE or K_LOST.
int kermit_read_packet(KReader& reader, KPacket& packet, unsigned long ms);

// Looks without waiting: K_PACKET when bytes are waiting, K_TIMEOUT when none,
// K_ESCAPE or K_LOST.
int kermit_input_waiting();

// Sends a packet of type with data (already prefix-encoded) under the session's
// check type, padding and end of line. False when the port did not take it.
bool kermit_send_packet(const KSession& s, int seq, UCHAR type, const UCHAR* data, std::size_t n);

// Milliseconds on the platform's clock.
unsigned long kermit_now_ms();
