/*
 * Holds the one session_options record and the handlers that fill it from option values. Handlers
 * that take a value compare it with fixed words or check its digits, and store only once it is
 * accepted; the plain switches ignore their argument and always succeed. The two ways of showing a
 * received CR exclude each other, so the later option wins.
 */
#include "options/session_options.hpp"

#include <cstring>

SessionOptions session_options;

namespace {

// A missing value matches no word, so callers need no null test before strcmp.
bool is(const char* value, const char* word) {
  return value != nullptr && std::strcmp(value, word) == 0;
}

}  // namespace

bool take_flow_option(const char* value) {
  if (is(value, "none"))
    session_options.flow = FlowControl::NONE;
  else if (is(value, "rts"))
    session_options.flow = FlowControl::RTS_CTS;
  else if (is(value, "xon"))
    session_options.flow = FlowControl::XON_XOFF;
  else
    return false;
  return true;
}

bool take_enter_option(const char* value) {
  if (is(value, "cr"))
    session_options.enter = EnterSends::CR;
  else if (is(value, "lf"))
    session_options.enter = EnterSends::LF;
  else if (is(value, "crlf"))
    session_options.enter = EnterSends::CR_LF;
  else
    return false;
  return true;
}

bool take_echo_option(const char*) {
  session_options.echo = true;
  return true;
}

bool take_lf_crlf_option(const char*) {
  session_options.lf_crlf = true;
  return true;
}

bool take_cr_crlf_option(const char*) {
  session_options.cr_crlf = true;
  // Clears its opposite, so cr_crlf and cr_ignore are never both left on by these handlers.
  session_options.cr_ignore = false;
  return true;
}

bool take_cr_ignore_option(const char*) {
  session_options.cr_ignore = true;
  session_options.cr_crlf = false;
  return true;
}

bool take_timestamp_option(const char* value) {
  // The value is optional here: null, a bare --timestamp, means the same as "time".
  if (value == nullptr || is(value, "time"))
    session_options.timestamps = TimestampMode::TIME_OF_DAY;
  else if (is(value, "delta"))
    session_options.timestamps = TimestampMode::SINCE_START;
  else
    return false;
  return true;
}

bool take_capture_timestamps_option(const char*) {
  session_options.capture_timestamps = true;
  return true;
}

bool take_wait_option(const char*) {
  session_options.wait = true;
  return true;
}

bool take_baud_option(const char* value) {
  // As the port argument's rate field holds it: digits only, within its 7 characters.
  if (value == nullptr || value[0] == '\0' || std::strlen(value) > 7) return false;
  // Built up in a local, so "96x0" fails at the x with the stored rate untouched. Seven digits
  // give at most 9999999, which cannot overflow.
  ULONG rate = 0;
  for (const char* p = value; *p; ++p) {
    if (*p < '0' || *p > '9') return false;
    rate = rate * 10 + static_cast<ULONG>(*p - '0');
  }
  // Zero is refused because a bit_rate of 0 means that none was given.
  if (rate == 0) return false;
  session_options.bit_rate = rate;
  return true;
}

// The atomic members make the record unassignable, so each field is set by hand; a new option
// needs its default here as well as in the struct.
void reset_session_options() {
  SessionOptions& o = session_options;
  o.flow = FlowControl::NONE;
  o.enter = EnterSends::CR;
  o.echo = false;
  o.lf_crlf = o.cr_crlf = o.cr_ignore = false;
  o.timestamps = TimestampMode::OFF;
  o.capture_timestamps = false;
  o.wait = false;
  o.bit_rate = 0;
  o.utf8 = false;
  o.backspace_del = false;
  o.zmodem_auto_start = o.kermit_auto_start = true;
  o.zmodem_resume = o.kermit_reliable = o.kermit_resend = false;
  o.size = ScreenSize{SCREEN_ROWS, SCREEN_COLS, true};
}

const char* flow_name(FlowControl flow) {
  switch (flow) {
    case FlowControl::RTS_CTS:
      return "RTS/CTS";
    case FlowControl::XON_XOFF:
      return "XON/XOFF";
    // Leaves the switch for the return below, which also serves a value outside the enumeration.
    case FlowControl::NONE:
      break;
  }
  return "none";
}
