#include "receive/receive_view.hpp"

#include <cstdio>
#include <cstring>
#include <vector>

#include "options/session_options.hpp"
#include "platform/clock.hpp"
#include "platform/console.hpp"
#include "platform/console_print.hpp"
#include "receive/hex_view.hpp"
#include "receive/receive_loop.hpp"

namespace {

bool screen_line_start = true;
bool capture_line_start = true;
TimePoint started_at;
// The stamp of the read being handled, taken once, when first needed.
std::string round_stamp;
bool round_stamp_taken = false;
std::vector<char> screen_out;
std::vector<UCHAR> capture_out;

const std::string& stamp_for_round() {
  if (!round_stamp_taken) {
    round_stamp = time_stamp_now();
    round_stamp_taken = true;
  }
  return round_stamp;
}

bool ends_line(UCHAR b) {
  return b == '\n' || (b == '\r' && session_options.cr_crlf);
}

bool mapping_on() {
  return session_options.lf_crlf || session_options.cr_crlf || session_options.cr_ignore;
}

void put_mapped(UCHAR b) {
  if ((b == '\n' && session_options.lf_crlf) || (b == '\r' && session_options.cr_crlf)) {
    screen_out.push_back('\r');
    screen_out.push_back('\n');
  } else if (b == '\r' && session_options.cr_ignore) {
    // not shown
  } else {
    screen_out.push_back(static_cast<char>(b));
  }
}

// The first line end at or after i (or n): an LF, or also a CR when the mapping
// changes it.
std::size_t next_special(const UCHAR* bytes, std::size_t i, std::size_t n, bool cr_special) {
  if (!cr_special) {
    const void* lf = std::memchr(bytes + i, '\n', n - i);
    return lf ? static_cast<std::size_t>(static_cast<const UCHAR*>(lf) - bytes) : n;
  }
  while (i < n && bytes[i] != '\n' && bytes[i] != '\r') ++i;
  return i;
}

// The teletype write takes a 16-bit count: a long result goes in pieces.
void write_screen() {
  std::size_t at = 0;
  while (at < screen_out.size()) {
    const std::size_t k = std::min<std::size_t>(screen_out.size() - at, 0xFFFF);
    console_tty(std::string_view(screen_out.data() + at, k));
    at += k;
  }
}

}  // namespace

void receive_view_reset() {
  screen_line_start = capture_line_start = true;
  started_at = PlatformClock::now();
  round_stamp_taken = false;
}

std::string time_stamp_now() {
  char text[32];
  if (session_options.timestamps == TimestampMode::SINCE_START) {
    const auto ms = static_cast<unsigned long long>((PlatformClock::now() - started_at).count());
    std::snprintf(text, sizeof text, "%llu.%03llu ", ms / 1000, ms % 1000);
  } else {
    const LocalTime dt = local_time();
    // By hand: this runs for every read that starts a line.
    const int parts[] = {dt.hours, dt.minutes, dt.seconds};
    char* p = text;
    for (const int v : parts) {
      *p++ = static_cast<char>('0' + v / 10 % 10);
      *p++ = static_cast<char>('0' + v % 10);
      *p++ = ':';
    }
    p[-1] = '.';
    *p++ = static_cast<char>('0' + dt.milliseconds / 100 % 10);
    *p++ = static_cast<char>('0' + dt.milliseconds / 10 % 10);
    *p++ = static_cast<char>('0' + dt.milliseconds % 10);
    *p++ = ' ';
    *p = '\0';
  }
  return text;
}

void show_received(const UCHAR* bytes, USHORT n) {
  round_stamp_taken = false;
  if (hex_view_on()) hex_view_take(bytes, n);  // shown over the screen, which still takes them
  const bool stamps = session_options.timestamps != TimestampMode::OFF;
  if (!stamps && !mapping_on()) {
    // The line position still follows, so turning stamps on later starts right.
    if (n > 0) screen_line_start = ends_line(bytes[n - 1]);
    console_tty(std::string_view(reinterpret_cast<const char*>(bytes), n));
    if (receive_hooks.output) receive_hooks.output(bytes, n);
    return;
  }
  screen_out.clear();
  // The bytes between line ends go over in one piece each; only a line end
  // (and a CR the mapping changes) is looked at on its own.
  const bool cr_special = session_options.cr_crlf || session_options.cr_ignore;
  std::size_t i = 0;
  while (i < n) {
    if (screen_line_start && stamps) {
      const std::string& s = stamp_for_round();
      screen_out.insert(screen_out.end(), s.begin(), s.end());
      screen_line_start = false;
    }
    const std::size_t j = next_special(bytes, i, n, cr_special);
    screen_out.insert(screen_out.end(), reinterpret_cast<const char*>(bytes) + i,
                      reinterpret_cast<const char*>(bytes) + j);
    if (j == n) break;
    put_mapped(bytes[j]);
    screen_line_start = ends_line(bytes[j]);
    i = j + 1;
  }
  write_screen();
  if (receive_hooks.output)
    receive_hooks.output(reinterpret_cast<const UCHAR*>(screen_out.data()), screen_out.size());
}

std::span<const UCHAR> capture_form(const UCHAR* bytes, USHORT n) {
  const bool stamps =
      session_options.capture_timestamps && session_options.timestamps != TimestampMode::OFF;
  if (!stamps) {
    if (n > 0) capture_line_start = bytes[n - 1] == '\n';
    return {bytes, n};
  }
  capture_out.clear();
  std::size_t i = 0;
  while (i < n) {
    if (capture_line_start) {
      const std::string& s = stamp_for_round();
      capture_out.insert(capture_out.end(), s.begin(), s.end());
      capture_line_start = false;
    }
    const std::size_t j = next_special(bytes, i, n, false);
    const std::size_t end = j == n ? n : j + 1;  // the LF stays with its line
    capture_out.insert(capture_out.end(), bytes + i, bytes + end);
    capture_line_start = j < n;
    i = end;
  }
  return {capture_out.data(), capture_out.size()};
}

void timestamp_command() {
  static TimestampMode chosen = TimestampMode::TIME_OF_DAY;
  const TimestampMode now = session_options.timestamps;
  if (now != TimestampMode::OFF) chosen = now;
  session_options.timestamps = now == TimestampMode::OFF ? chosen : TimestampMode::OFF;
  out_printf("\r\nTimestamps %s\r\n", now == TimestampMode::OFF ? "on" : "off");
}
