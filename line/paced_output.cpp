#include "line/paced_output.hpp"

#include "platform/clock.hpp"

long char_delay_ms = 0;
long line_delay_ms = 0;

namespace {

bool take_delay(const char* value, long* out) {
  if (value == nullptr || *value == '\0') return false;
  long v = 0;
  for (const char* p = value; *p; ++p) {
    if (*p < '0' || *p > '9') return false;
    v = v * 10 + (*p - '0');
    if (v > PACE_DELAY_MAX_MS) return false;
  }
  *out = v;
  return true;
}

}  // namespace

namespace {

// A write that took less than it was given timed out.
IoResult taken_whole(IoResult r, std::size_t n) {
  if (!r.error && r.count != n) r.error = port_error(std::errc::timed_out);
  return r;
}

}  // namespace

bool take_char_delay_option(const char* value) {
  return take_delay(value, &char_delay_ms);
}

bool take_line_delay_option(const char* value) {
  return take_delay(value, &line_delay_ms);
}

bool output_paced() {
  return char_delay_ms > 0 || line_delay_ms > 0;
}

IoResult paced_write(PortHandle port, std::span<const std::uint8_t> bytes, bool (*stop)()) {
  // Unpaced, a key's bytes go out in one write, as hosts that read escape
  // sequences by their timing expect.
  if (!output_paced()) return taken_whole(port_write(port, bytes), bytes.size());
  IoResult r;
  for (std::size_t i = 0; i < bytes.size(); ++i) {
    if (stop != nullptr && stop()) return r;
    const IoResult one = taken_whole(port_write(port, bytes.subspan(i, 1)), 1);
    r.count += one.count;
    if (one.error) return {r.count, one.error};
    const bool line_end =
        bytes[i] == '\n' || (bytes[i] == '\r' && (i + 1 >= bytes.size() || bytes[i + 1] != '\n'));
    const long wait = char_delay_ms + (line_end ? line_delay_ms : 0);
    if (wait > 0) sleep_for(Millis(wait));
  }
  return r;
}
