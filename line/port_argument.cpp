#include "line/port_argument.hpp"

#include <cstdio>
#include <cstring>

namespace {

constexpr int RATE_TEXT_MAX = 7;

// Beginnings of the port names that are kept as given.
constexpr const char* KEPT_NAME_PREFIXES[] = {"/", "./"};

constexpr const char* FIELD_NAMES[] = {"",       "port name", "bit rate",
                                       "parity", "data bits", "stop bits"};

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

// The port name: up to the first ':', or the last one for a name kept as given.
void name_field(const char** pos, const char** start, std::size_t* len) {
  if (!name_kept_as_given(*pos)) {
    next_field(pos, ':', start, len);
    return;
  }
  const char* colon = std::strrchr(*pos, ':');
  *start = *pos;
  *len = colon ? static_cast<std::size_t>(colon - *pos) : std::strlen(*pos);
  *pos = colon ? colon + 1 : *pos + *len;
}

void upper_case(char* p) {
  for (; *p; ++p) {
    if (*p >= 'a' && *p <= 'z') *p = static_cast<char>(*p - 'a' + 'A');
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
    if (v < 100000000) v = v * 10 + (*s - '0');
    ++s;
  }
  return negative ? -v : v;
}

SHORT digit_value(char c) {
  return static_cast<SHORT>(static_cast<signed char>(c) - '0');
}

// A network name's port number past 65535 (or 0) would be taken modulo 65536 by
// the name lookup: tcp://host:99999 would reach port 34463. Sets *digits and
// *n to the number's text when it is out of range; a service name is left alone.
bool net_port_out_of_range(const char* name, std::size_t len, const char** digits, std::size_t* n) {
  const char* colon = nullptr;
  for (std::size_t i = 0; i < len; ++i)
    if (name[i] == ':') colon = name + i;
  if (colon == nullptr || std::strstr(name, "://") == nullptr) return false;
  const char* p = colon + 1;
  const std::size_t k = static_cast<std::size_t>(name + len - p);
  if (k == 0) return false;
  long value = 0;
  for (std::size_t i = 0; i < k; ++i) {
    if (p[i] < '0' || p[i] > '9') return false;
    if (value <= 65535) value = value * 10 + (p[i] - '0');
  }
  *digits = p;
  *n = k;
  return value == 0 || value > 65535;
}

// True when a network name holds its port number: a ':' past the host, outside
// an IPv6 address's brackets.
bool net_name_has_port(const char* name) {
  const char* scheme = std::strstr(name, "://");
  if (scheme == nullptr) return false;
  int depth = 0;
  for (const char* p = scheme + 3; *p; ++p) {
    if (*p == '[') ++depth;
    if (*p == ']' && depth > 0) --depth;
    if (*p == ':' && depth == 0) return true;
  }
  return false;
}

}  // namespace

bool is_unix_socket_name(const char* port_arg) {
  constexpr const char* PREFIX = "unix:";
  for (std::size_t i = 0; PREFIX[i]; ++i) {
    const char c = port_arg[i];
    if ((c >= 'A' && c <= 'Z' ? static_cast<char>(c - 'A' + 'a') : c) != PREFIX[i]) return false;
  }
  return true;
}

bool is_usb_identity_name(const char* port_arg) {
  return (port_arg[0] == 'u' || port_arg[0] == 'U') && (port_arg[1] == 's' || port_arg[1] == 'S') &&
         (port_arg[2] == 'b' || port_arg[2] == 'B') && port_arg[3] == ':';
}

bool is_by_id_part_name(const char* port_arg) {
  return (port_arg[0] == 'i' || port_arg[0] == 'I') && (port_arg[1] == 'd' || port_arg[1] == 'D') &&
         port_arg[2] == ':';
}

bool all_digits(const char* p) {
  if (*p == '\0') return false;
  for (; *p; ++p)
    if (*p < '0' || *p > '9') return false;
  return true;
}

bool name_kept_as_given(const char* port_arg) {
  if (is_unix_socket_name(port_arg) || is_usb_identity_name(port_arg) ||
      is_by_id_part_name(port_arg))
    return true;
  if (std::strstr(port_arg, "://") != nullptr) return true;
  for (const char* prefix : KEPT_NAME_PREFIXES)
    if (std::strncmp(port_arg, prefix, std::strlen(prefix)) == 0) return true;
  return false;
}

USHORT parse_port_spec(char* port_arg, char* device_name, ULONG* bit_rate, char* parity,
                       SHORT* data_bits, SHORT* stop_bits) {
  const char* pos = port_arg;
  const char* field;
  std::size_t len;

  const bool kept = name_kept_as_given(port_arg);
  name_field(&pos, &field, &len);
  upper_case(kept ? const_cast<char*>(pos) : port_arg);
  const bool unix_socket = is_unix_socket_name(port_arg);
  const bool network = kept && !unix_socket && std::strstr(port_arg, "://") != nullptr;
  const int limit = network || unix_socket ? NET_NAME_MAX
                    : kept                 ? DEVICE_PATH_MAX
                                           : DEVICE_NAME_MAX;
  if (len == 0 || len > static_cast<std::size_t>(limit)) return 1;
  const char* port_number;
  std::size_t port_len;
  if (network && net_port_out_of_range(field, len, &port_number, &port_len)) return 1;
  std::memcpy(device_name, field, len);
  device_name[len] = '\0';

  next_field(&pos, ',', &field, &len);
  // A field too long for the scratch text is refused, not cut: cut, " 1000000"
  // would be read as 100000.
  if (len == 0 || len > RATE_TEXT_MAX) return 2;
  char rate_text[RATE_TEXT_MAX + 1];
  std::memcpy(rate_text, field, len);
  rate_text[len] = '\0';
  const long rate = text_to_number(rate_text);
  if (rate <= 0) return 2;
  *bit_rate = static_cast<ULONG>(rate);
  // A rate alone (COM1:9600) takes the format a port without settings gets; a
  // network name needs its port number first (rfc2217://host:2217 is no rate).
  if (field[len] == '\0' && (!network || net_name_has_port(device_name))) {
    *parity = 'N';
    *data_bits = 8;
    *stop_bits = 1;
    return 0;
  }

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

char* describe_rejected_field(const char* port_arg, USHORT result, char* out, std::size_t n) {
  if (n == 0) return out;
  out[0] = '\0';
  if (result < 1 || result > 5) return out;
  const char* pos = port_arg;
  const char* field = port_arg;
  std::size_t len = 0;
  name_field(&pos, &field, &len);
  for (USHORT f = 2; f <= result; ++f) next_field(&pos, ',', &field, &len);
  const char* name = FIELD_NAMES[result];
  const char* port_number;
  std::size_t port_len;
  if (len == 0) {
    std::snprintf(out, n, "%s: missing", name);
  } else if (result == 1 && net_port_out_of_range(field, len, &port_number, &port_len)) {
    std::snprintf(out, n, "%s: %.*s (port number %.*s is not 1 to 65535)", name,
                  static_cast<int>(len), field, static_cast<int>(port_len), port_number);
  } else if (result == 1) {
    std::snprintf(out, n, "%s: %.*s (longer than %d characters)", name, static_cast<int>(len),
                  field, name_kept_as_given(port_arg) ? DEVICE_PATH_MAX : DEVICE_NAME_MAX);
  } else {
    std::snprintf(out, n, "%s: %.*s", name, static_cast<int>(len), field);
  }
  return out;
}
