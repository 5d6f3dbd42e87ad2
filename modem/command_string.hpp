#include "platform/clock.hpp"
// Modem command strings with their escapes.
#pragma once

// Sends text to com_handle one byte per write: "^x" sends x & 0x1F, "`" a blank,
// "|" a carriage return, "~" pauses 500 ms; a zero byte is never sent. Write
// failures are not examined. Returns after the last byte and pause. Keyboard
// thread.
void send_modem_string(const char* text);

inline constexpr Millis TILDE_PAUSE{500};
