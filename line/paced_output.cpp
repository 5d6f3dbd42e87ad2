#include "line/paced_output.hpp"

#include "platform/clock.hpp"
#include "platform/dos_port.hpp"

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

bool take_char_delay_option(const char* value) {
  return take_delay(value, &char_delay_ms);
}

bool take_line_delay_option(const char* value) {
  return take_delay(value, &line_delay_ms);
}

bool output_paced() {
  return char_delay_ms > 0 || line_delay_ms > 0;
}

USHORT paced_write(HFILE handle, const UCHAR* bytes, std::size_t n, std::size_t* written,
                   bool (*stop)()) {
  *written = 0;
  if (!output_paced()) {
    // Unpaced, a key's bytes go out in one write, as hosts that read escape
    // sequences by their timing expect.
    std::size_t done = 0;
    while (done < n) {
      const USHORT chunk = static_cast<USHORT>(n - done > 0xFFFF ? 0xFFFF : n - done);
      USHORT put = 0;
      const USHORT rc = DosWrite(handle, bytes + done, chunk, &put);
      done += put;
      *written = done;
      if (rc != 0) return rc;
      if (put != chunk) return ERROR_WRITE_FAULT;
    }
    return 0;
  }
  for (std::size_t i = 0; i < n; ++i) {
    if (stop != nullptr && stop()) return 0;
    USHORT put = 0;
    const USHORT rc = DosWrite(handle, bytes + i, 1, &put);
    *written += put;
    if (rc != 0) return rc;
    if (put != 1) return ERROR_WRITE_FAULT;
    const bool line_end =
        bytes[i] == '\n' || (bytes[i] == '\r' && (i + 1 >= n || bytes[i + 1] != '\n'));
    const long wait = char_delay_ms + (line_end ? line_delay_ms : 0);
    if (wait > 0) sleep_for(Millis(wait));
  }
  return 0;
}
