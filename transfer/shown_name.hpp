// A name that came from the far side (a ZModem or YModem file name), made safe
// to print on Larkpin's own lines: the terminal's parser never sees a control
// character of it, so a name cannot move the cursor, clear the screen, make the
// terminal answer the host, or forge a line of its own.
#pragma once
#include <cstddef>
#include <string_view>

inline constexpr std::size_t SHOWN_NAME_SIZE = 2048;

struct ShownName {
  char text[SHOWN_NAME_SIZE];
};

// name with each control byte (0x00-0x1F, 0x7F and the 8-bit controls
// 0x80-0x9F) written as \xHH and each backslash as \\, so what is shown tells
// the bytes apart; cut, with "...", to fit SHOWN_NAME_SIZE. Any thread.
[[nodiscard]] ShownName shown_name(std::string_view name);
