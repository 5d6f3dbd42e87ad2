// The character format and the bit rate as termios holds them: the parts of a
// format, their names in the user's words, and the rates termios names.
#pragma once

#include <termios.h>

#include <cstdint>
#include <string>

#include "platform/seam/port_types.hpp"

// The termios code of a rate it names; 0 for any other (set through termios2).
speed_t speed_of(std::uint32_t bps);
// The rate a termios code names; 0 for none.
std::uint32_t rate_of(speed_t code);

// The character format as termios holds it: data bits, parity, stop bits.
struct LineParts {
  tcflag_t size = 0;
  tcflag_t parity = 0;
  tcflag_t stop = 0;
  bool operator==(const LineParts&) const = default;
};
inline constexpr unsigned LINE_SIZE = 1, LINE_PARITY = 2, LINE_STOP = 4, LINE_ALL = 7;

LineParts line_parts_of(const termios& t);
LineParts line_parts_of(const LineFormat& format);
// One part (LINE_SIZE, LINE_PARITY or LINE_STOP) of p.
tcflag_t line_part(const LineParts& p, unsigned part);
// Puts the parts of p named by parts into t.
void put_line_parts(termios& t, const LineParts& p, unsigned parts);
// "7 data bits or even parity": the parts of p named by parts.
std::string describe_line_parts(const LineParts& p, unsigned parts);
// "8N1".
std::string short_line_form(const LineParts& p);
