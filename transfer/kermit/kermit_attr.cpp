/*
 * Converts between KAttributes and the tag, length, value fields of an attribute packet. Building
 * appends one field after another into the caller's buffer; parsing walks the same layout and
 * copies each value into a terminated scratch buffer for the C string functions. Dates pass
 * through local time in both directions.
 */
#include "transfer/kermit/kermit_attr.hpp"

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <ctime>

#include "transfer/kermit/kermit_packet.hpp"

namespace {

// The length travels as a single character, so values must stay short; the callers' 32-byte buffer
// sees to that.
std::size_t put_field(UCHAR* out, char tag, const char* value) {
  const std::size_t n = std::strlen(value);
  out[0] = static_cast<UCHAR>(tag);
  out[1] = k_tochar(static_cast<int>(n));
  std::memcpy(out + 2, value, n);
  return 2 + n;
}

// "yyyymmdd hh:mm:ss" or "yymmdd", time optional, local time.
long long parse_date(const char* s) {
  int y = 0, mo = 0, d = 0, h = 0, mi = 0, se = 0;
  const std::size_t n = std::strlen(s);
  const char* rest = s;
  char digits[9] = {};
  std::size_t dl = 0;
  while (dl < 8 && rest[dl] >= '0' && rest[dl] <= '9') {
    digits[dl] = rest[dl];
    ++dl;
  }
  // Only 8 or 6 leading digits make a date; any other count gives 0, which means no date.
  if (dl == 8) {
    std::sscanf(digits, "%4d%2d%2d", &y, &mo, &d);
  } else if (dl == 6) {
    std::sscanf(digits, "%2d%2d%2d", &y, &mo, &d);
    // Two-digit years turn at 70: 69 becomes 2069 and 70 becomes 1970.
    y += y < 70 ? 2000 : 1900;
  } else {
    return 0;
  }
  // Skips one separator of whatever kind. Parts of the time that are missing stay 0.
  if (n > dl + 1) std::sscanf(rest + dl + 1, "%d:%d:%d", &h, &mi, &se);
  std::tm tm{};
  tm.tm_year = y - 1900;
  tm.tm_mon = mo - 1;
  tm.tm_mday = d;
  tm.tm_hour = h;
  tm.tm_min = mi;
  tm.tm_sec = se;
  // Lets mktime work out whether daylight saving time applied on that date.
  tm.tm_isdst = -1;
  const std::time_t t = std::mktime(&tm);
  return t == static_cast<std::time_t>(-1) ? 0 : static_cast<long long>(t);
}

}  // namespace

std::size_t kermit_put_attributes(const KAttributes& a, UCHAR* out) {
  std::size_t n = 0;
  n += put_field(out + n, '"', a.text ? "AMJ" : "B8");
  char value[32];
  std::snprintf(value, sizeof value, "%llu", a.length);
  n += put_field(out + n, '1', value);
  // Rounds up to whole K: 1024 bytes give 1, 1025 give 2.
  std::snprintf(value, sizeof value, "%llu", (a.length + 1023) / 1024);
  n += put_field(out + n, '!', value);
  if (a.mtime > 0) {
    const std::time_t t = static_cast<std::time_t>(a.mtime);
    std::tm tm{};
    localtime_r(&t, &tm);
    std::strftime(value, sizeof value, "%Y%m%d %H:%M:%S", &tm);
    n += put_field(out + n, '#', value);
  }
  if (a.resend) n += put_field(out + n, '+', "R");
  return n;
}

KAttributes kermit_parse_attributes(const UCHAR* data, std::size_t n) {
  KAttributes a;
  std::size_t i = 0;
  char value[96];
  while (i + 2 <= n) {
    const UCHAR tag = data[i];
    const int len = k_unchar(data[i + 1]);
    i += 2;
    // A length that is negative or runs past the data ends the loop; the fields read before it are
    // kept.
    if (len < 0 || i + static_cast<std::size_t>(len) > n) break;
    const std::size_t vl = static_cast<std::size_t>(len) < sizeof value - 1
                               ? static_cast<std::size_t>(len)
                               : sizeof value - 1;
    std::memcpy(value, data + i, vl);
    value[vl] = '\0';
    // Moves on by the full length even when the copy was cut to 95 bytes, so the next tag is found
    // in its place.
    i += static_cast<std::size_t>(len);
    switch (tag) {
      case '1':
        a.has_length = true;
        a.length = std::strtoull(value, nullptr, 10);
        break;
      case '!':
        // The exact length wins in either order: it overwrites an earlier K value and blocks a
        // later one. From K alone, 5 gives 5120 and has_length stays false, marking the figure as
        // rounded.
        if (!a.has_length) a.length = std::strtoull(value, nullptr, 10) * 1024;
        break;
      case '"':
        a.text = value[0] == 'A';
        break;
      case '#':
        a.mtime = parse_date(value);
        break;
      case '+':
        a.resend = value[0] == 'R';
        break;
      default:
        break;
    }
  }
  return a;
}
