// Paced output for devices without flow control that drop characters when they
// come too fast: a wait after every byte typed, pasted or uploaded as text or
// binary (--char-delay), and a longer one after each line end (--line-delay).
// Transfers are never paced: their protocols have flow control of their own.
#pragma once
#include <cstddef>
#include <span>

#include "platform/seam/os2_types.hpp"
#include "platform/serial_port.hpp"

inline constexpr long PACE_DELAY_MAX_MS = 10000;

// The delays in milliseconds; 0 (the default) paces nothing.
extern long char_delay_ms;
extern long line_delay_ms;

// --char-delay=MS and --line-delay=MS (also profile keys): a whole number from 0
// to PACE_DELAY_MAX_MS. False for anything else.
bool take_char_delay_option(const char* value);
bool take_line_delay_option(const char* value);

// True when either delay is set.
bool output_paced();

// Writes n bytes of bytes to handle one at a time, each followed by a wait of
// char_delay_ms on the platform's clock, and a line end (CR, or LF; CR LF counts
// once, after its LF) by line_delay_ms more. Before each byte stop (when not
// null) is asked, and a true answer ends the write there. The count is what the
// device took; the error the write's, or ETIMEDOUT when a byte was not taken (its
// write timed out). Without pacing writes all in one write. Any thread that may
// write to the port.
[[nodiscard]] IoResult paced_write(PortHandle port, std::span<const std::uint8_t> bytes,
                                   bool (*stop)() = nullptr);
