#include "core/command_line.hpp"

#include <cstring>

namespace {

constexpr int RATE_TEXT_MAX = 7;
constexpr USHORT RATES[] = {300, 1200, 2400, 4800, 9600, 19200};

// The next field: from *pos up to the delimiter or the end. Moves *pos past the
// field and its delimiter, never past the end of the text.
void next_field(const char** pos, char delimiter, const char** start, std::size_t* len) {
  const char* p = *pos;
  const char* end = std::strchr(p, delimiter);
  *start = p;
  if (end == nullptr) {
    *len = std::strlen(p);
    *pos = p + *len;
  } else {
    *len = static_cast<std::size_t>(end - p);
    *pos = end + 1;
  }
}

// As the C library's atol, over the scratch text; a value far beyond every rate
// stops growing, so no overflow is possible.
long text_to_number(const char* s) {
  while (*s == ' ' || *s == '\t') ++s;
  bool negative = false;
  if (*s == '+' || *s == '-') negative = *s++ == '-';
  long v = 0;
  while (*s >= '0' && *s <= '9') {
    if (v < 1000000) v = v * 10 + (*s - '0');
    ++s;
  }
  return negative ? -v : v;
}

SHORT digit_value(char c) {
  return static_cast<SHORT>(static_cast<signed char>(c) - '0');
}

}  // namespace

USHORT parse_port_spec(char* spec, char* device_name, USHORT* bit_rate, char* parity,
                       SHORT* data_bits, SHORT* stop_bits) {
  // "://" always holds a ':', so a network name's settings start at a ':' too.
  const bool net_name = std::strstr(spec, "://") != nullptr;
  char* settings = net_name ? std::strrchr(spec, ':') : spec;
  for (char* p = settings; *p; ++p) {
    if (*p >= 'a' && *p <= 'z') *p = static_cast<char>(*p - 'a' + 'A');
  }
  const char* pos = spec;
  const char* field;
  std::size_t len;

  if (net_name) {
    field = spec;
    len = static_cast<std::size_t>(settings - spec);
    pos = settings + 1;
    if (len > NET_NAME_MAX) return 1;
  } else {
    next_field(&pos, ':', &field, &len);
    if (len == 0 || len > DEVICE_NAME_MAX) return 1;
  }
  std::memcpy(device_name, field, len);
  device_name[len] = '\0';

  next_field(&pos, ',', &field, &len);
  if (len == 0) return 2;
  char rate_text[RATE_TEXT_MAX + 1];
  const std::size_t keep = len < RATE_TEXT_MAX ? len : RATE_TEXT_MAX;
  std::memcpy(rate_text, field, keep);
  rate_text[keep] = '\0';
  const long rate = text_to_number(rate_text);
  bool known = false;
  for (USHORT r : RATES) known = known || rate == r;
  if (!known) return 2;
  *bit_rate = static_cast<USHORT>(rate);

  next_field(&pos, ',', &field, &len);
  if (len == 0) return 3;
  *parity = field[len - 1];
  if (std::strchr("NOEMS", *parity) == nullptr || *parity == '\0') return 3;

  next_field(&pos, ',', &field, &len);
  if (len == 0) return 4;
  *data_bits = digit_value(field[len - 1]);
  if (*data_bits < 5 || *data_bits > 8) return 4;

  next_field(&pos, ',', &field, &len);
  if (len == 0) return 5;
  *stop_bits = digit_value(field[len - 1]);
  return (*stop_bits == 1 || *stop_bits == 2) ? 0 : 5;
}
