// Alt-D: dialling a number and watching the modem's replies.
#pragma once
#include <cstddef>

#include "line/shared_state.hpp"
#include "platform/clock.hpp"
#include "platform/seam/os2_types.hpp"

inline constexpr std::size_t PHONE_NUMBER_LEN = 11;
// Empty reads in one attempt that pass; the next one ends it as a time-out.
inline constexpr int DIAL_EMPTY_READS = 200;
// The pause between the drain and each dial command, slept in slices with Esc
// polled after each.
inline constexpr Millis DIAL_PAUSE{250};
inline constexpr Millis DIAL_PAUSE_SLICE{50};

extern char phone_number[PHONE_NUMBER_LEN + 1];

// Under port_owner: asks for the number in a window and dials it; prints "Dial
// command failed" after an Esc. An empty number ends it silently. Keyboard
// thread.
void dial_command();

// Dials number (prefix, number, suffix through the command strings) and watches
// each attempt's replies for the connected (slots 3, 4) and failed (5 to 10)
// messages, redialling after a failure or a time-out of about 20 s without
// bytes, until a connected message (returns 0, after two beeps), Esc (returns
// 1) or a port whose device has gone ("\r\nPort lost: dial stopped\r\n", returns
// 1; the receive thread then waits for the device and reopens it). Esc is polled before every read,
// the drain's included, and through the pause before each dial, so it is seen within about 0.1 s.
// The port's timing and flow control are given back on both ways out (PortTakeover). Keyboard
// thread, port_owner held.
USHORT dial_number(const char* number) REQUIRES(port_owner);
