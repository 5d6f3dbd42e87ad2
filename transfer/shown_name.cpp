/*
 * Builds the printable text one piece at a time, so an escape such as \x1B is copied whole or left
 * out.
 */
#include "transfer/shown_name.hpp"

#include <cstdio>
#include <cstring>

namespace {

bool control_byte(unsigned char c) {
  return c < 0x20 || (c >= 0x7F && c <= 0x9F);
}

}  // namespace

ShownName shown_name(std::string_view name) {
  ShownName s{};
  constexpr std::size_t CUT = sizeof "...";
  std::size_t k = 0;
  for (const char ch : name) {
    const auto c = static_cast<unsigned char>(ch);
    char piece[8];
    int n = 1;
    if (control_byte(c))
      n = std::snprintf(piece, sizeof piece, "\\x%02X", c);
    else if (c == '\\')
      n = std::snprintf(piece, sizeof piece, "\\\\");
    else
      piece[0] = ch;
    // CUT is 4, with the terminator, so k stays at or below 2044 and either ending still fits.
    if (k + static_cast<std::size_t>(n) + CUT > sizeof s.text) {
      std::memcpy(s.text + k, "...", CUT);
      return s;
    }
    std::memcpy(s.text + k, piece, static_cast<std::size_t>(n));
    k += static_cast<std::size_t>(n);
  }
  s.text[k] = '\0';
  return s;
}
