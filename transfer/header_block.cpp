/*
 * Turns the raw fields of a sender's header into a 32-bit length and a path under the batch
 * directory. The name is rewritten in the global receive_path before its components are judged, so
 * the buffer changes even when the name is refused.
 */
#include "transfer/header_block.hpp"

#include <cstring>

#include "transfer/receiver.hpp"

unsigned long length_of(const char* text, std::size_t n) {
  std::size_t i = 0;
  while (i < n && (text[i] == ' ' || (text[i] >= '\t' && text[i] <= '\r'))) ++i;
  bool negative = false;
  if (i < n && (text[i] == '+' || text[i] == '-')) negative = text[i++] == '-';
  long long v = 0;
  bool overflow = false;
  for (; i < n && text[i] >= '0' && text[i] <= '9'; ++i) {
    v = v * 10 + (text[i] - '0');
    // Past the limit v is parked at 0x80000000, so however many digits follow, the next
    // multiplication cannot overflow long long.
    if (v > 0x7FFFFFFFLL + (negative ? 1 : 0)) overflow = true, v = 0x7FFFFFFFLL + 1;
  }
  if (overflow) return negative ? 0x80000000UL : 0x7FFFFFFFUL;
  // The step through unsigned int keeps 32 bits where long is wider: "-5" gives 4294967291.
  return static_cast<unsigned long>(static_cast<unsigned int>(negative ? -v : v));
}

bool batch_target(const char* name, std::size_t len) {
  const std::size_t dir_len = std::strlen(batch_directory);
  std::memcpy(receive_path, batch_directory, dir_len);
  bool usable = dir_len + len + 1 <= RECEIVE_PATH_SIZE;
  const std::size_t keep = usable ? len : RECEIVE_PATH_SIZE - 1 - dir_len;
  // The name follows the directory directly, so batch_directory has to bring its own trailing '/'.
  char* out = receive_path + dir_len;
  for (std::size_t i = 0; i < keep; ++i) {
    auto c = static_cast<unsigned char>(name[i]);
    if (c < 0x20 || c == 0x7F) usable = false, c = '?';
    // Must come before the component checks: "..\x" becomes "../x" and is refused as such.
    if (c == '\\') c = '/';
    if (c >= 'A' && c <= 'Z') c = static_cast<unsigned char>(c - 'A' + 'a');
    out[i] = static_cast<char>(c);
  }
  out[keep] = '\0';
  if (out[0] == '/') usable = false;
  for (const char* p = out; *p;) {
    const char* end = std::strchr(p, '/');
    const std::size_t part = end ? static_cast<std::size_t>(end - p) : std::strlen(p);
    if (part == 2 && p[0] == '.' && p[1] == '.') usable = false;
    if (!end) break;
    p = end + 1;
  }
  return usable;
}
