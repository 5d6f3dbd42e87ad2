/*
 * Turns a YModem header's text into a target path and a length. Both functions work on counted
 * bytes, keep no state between calls, and report unusable input through their result while still
 * filling in something to display.
 */
#include "transfer/xymodem/header_block.hpp"

#include <cstring>

#include "transfer/xymodem/receiver.hpp"

DeclaredLength length_of(const char* text, std::size_t n) {
  constexpr unsigned long long LARGEST = 0x7FFFFFFFFFFFFFFFULL;
  std::size_t i = 0;
  while (i < n && (text[i] == ' ' || (text[i] >= '\t' && text[i] <= '\r'))) ++i;
  bool negative = false;
  if (i < n && (text[i] == '+' || text[i] == '-')) negative = text[i++] == '-';
  unsigned long long v = 0;
  bool overflow = false;
  for (; i < n && text[i] >= '0' && text[i] <= '9'; ++i) {
    const unsigned digit = static_cast<unsigned>(text[i] - '0');
    // Tests before multiplying, so v cannot wrap: at v = 922337203685477580 a digit 7 still fits
    // and an 8 sets overflow.
    if (v > (LARGEST - digit) / 10) overflow = true;
    if (!overflow) v = v * 10 + digit;
  }
  DeclaredLength d;
  if (negative) {
    // A negative length means nothing; it is shown as a 32-bit receiver shows it.
    const unsigned long long magnitude = overflow || v > 0x80000000ULL ? 0x80000000ULL : v;
    // Unsigned wrap-around gives the shown number, -5 becoming 4294967291; usable stays false.
    d.value = static_cast<unsigned int>(0U - static_cast<unsigned int>(magnitude));
    return d;
  }
  if (overflow) {
    d.too_large = true;  // no length: the value stays 0
    return d;
  }
  d.value = v;
  d.usable = v != 0;
  return d;
}

bool batch_target(const char* directory, const char* name, std::size_t len, char* path) {
  const std::size_t dir_len = std::strlen(directory);
  std::memcpy(path, directory, dir_len);
  bool usable = dir_len + len + 1 <= RECEIVE_PATH_SIZE;
  // The directory must be shorter than RECEIVE_PATH_SIZE, or this subtraction wraps.
  const std::size_t keep = usable ? len : RECEIVE_PATH_SIZE - 1 - dir_len;
  char* out = path + dir_len;
  for (std::size_t i = 0; i < keep; ++i) {
    auto c = static_cast<unsigned char>(name[i]);
    if (c < 0x20 || c == 0x7F) usable = false, c = '?';
    // Must come before the component scan below, so that "..\x" is refused just as "../x" is.
    if (c == '\\') c = '/';
    if (c >= 'A' && c <= 'Z') c = static_cast<unsigned char>(c - 'A' + 'a');
    out[i] = static_cast<char>(c);
  }
  out[keep] = '\0';
  if (out[0] == '/') usable = false;
  for (const char* p = out; *p;) {
    const char* end = std::strchr(p, '/');
    const std::size_t part = end ? static_cast<std::size_t>(end - p) : std::strlen(p);
    // Only a whole component counts: "a/../b" is refused, "a..b" passes.
    if (part == 2 && p[0] == '.' && p[1] == '.') usable = false;
    if (!end) break;
    p = end + 1;
  }
  return usable;
}
