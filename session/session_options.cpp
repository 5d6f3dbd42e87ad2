/*
 * Handlers turn option values into the session globals, and apply_flow and flow_of translate a
 * flow control to and from the bits of a DCBINFO. A handler that returns false has changed
 * nothing, and a later option overrides an earlier one. No handler touches a port: apply_flow
 * works on the block and the flow its caller passes.
 */
#include "session/session_options.hpp"

#include <cstring>

FlowControl session_flow = FlowControl::NONE;
EnterSends session_enter = EnterSends::CR;
// Atomic, so that one thread can change it while another reads it without a data race.
std::atomic<bool> session_echo{false};
bool session_lf_crlf = false;
bool session_cr_crlf = false;
bool session_cr_ignore = false;
std::atomic<TimestampMode> session_timestamps{TimestampMode::OFF};
bool session_capture_timestamps = false;
bool session_wait = false;
ULONG session_bit_rate = 0;

namespace {

bool is(const char* value, const char* word) {
  return value != nullptr && std::strcmp(value, word) == 0;
}

}  // namespace

bool take_flow_option(const char* value) {
  if (is(value, "none"))
    session_flow = FlowControl::NONE;
  else if (is(value, "rts"))
    session_flow = FlowControl::RTS_CTS;
  else if (is(value, "xon"))
    session_flow = FlowControl::XON_XOFF;
  else
    return false;
  return true;
}

bool take_enter_option(const char* value) {
  if (is(value, "cr"))
    session_enter = EnterSends::CR;
  else if (is(value, "lf"))
    session_enter = EnterSends::LF;
  else if (is(value, "crlf"))
    session_enter = EnterSends::CR_LF;
  else
    return false;
  return true;
}

bool take_echo_option(const char*) {
  session_echo = true;
  return true;
}

bool take_lf_crlf_option(const char*) {
  session_lf_crlf = true;
  return true;
}

bool take_cr_crlf_option(const char*) {
  // This flag and session_cr_ignore exclude each other: each handler clears the other's flag, so
  // the last option taken wins.
  session_cr_crlf = true;
  session_cr_ignore = false;
  return true;
}

bool take_cr_ignore_option(const char*) {
  session_cr_ignore = true;
  session_cr_crlf = false;
  return true;
}

bool take_timestamp_option(const char* value) {
  // The value may be left out: null means the same as "time".
  if (value == nullptr || is(value, "time"))
    session_timestamps = TimestampMode::TIME_OF_DAY;
  else if (is(value, "delta"))
    session_timestamps = TimestampMode::SINCE_START;
  else
    return false;
  return true;
}

bool take_capture_timestamps_option(const char*) {
  session_capture_timestamps = true;
  return true;
}

bool take_wait_option(const char*) {
  session_wait = true;
  return true;
}

bool take_baud_option(const char* value) {
  // As the port argument's rate field holds it: digits only, within its 7 characters.
  if (value == nullptr || value[0] == '\0' || std::strlen(value) > 7) return false;
  ULONG rate = 0;
  for (const char* p = value; *p; ++p) {
    if (*p < '0' || *p > '9') return false;
    // "96" goes 9, then 9 * 10 + 6 = 96. Seven digits give at most 9999999, so a 32-bit ULONG
    // cannot overflow.
    rate = rate * 10 + static_cast<ULONG>(*p - '0');
  }
  // Zero is what session_bit_rate holds when no rate was given, so it cannot be taken as a rate;
  // "000" is refused here as well.
  if (rate == 0) return false;
  session_bit_rate = rate;
  return true;
}

void reset_session_options() {
  session_flow = FlowControl::NONE;
  session_enter = EnterSends::CR;
  session_echo = false;
  session_lf_crlf = session_cr_crlf = session_cr_ignore = false;
  session_timestamps = TimestampMode::OFF;
  session_capture_timestamps = false;
  session_wait = false;
  session_bit_rate = 0;
}

// Clears the bits of both kinds of flow control before setting those of the one wanted, so nothing
// of an earlier mode remains; the other bits of the two bytes stay as they were.
void apply_flow(DCBINFO* dcb, FlowControl flow) {
  dcb->fbCtlHndShake &= static_cast<UCHAR>(~MODE_CTS_HANDSHAKE);
  dcb->fbFlowReplace &= static_cast<UCHAR>(~(MODE_AUTO_TRANSMIT | MODE_AUTO_RECEIVE));
  // RTS is either held on or follows the input handshake.
  dcb->fbFlowReplace = static_cast<UCHAR>((dcb->fbFlowReplace & ~0xC0) | MODE_RTS_CONTROL);
  if (flow == FlowControl::RTS_CTS) {
    dcb->fbCtlHndShake |= MODE_CTS_HANDSHAKE;
    // The RTS mode is a two-bit field under 0xC0, so it is cleared again: OR alone would mix the
    // handshake value with the MODE_RTS_CONTROL just set.
    dcb->fbFlowReplace = static_cast<UCHAR>((dcb->fbFlowReplace & ~0xC0) | MODE_RTS_HANDSHAKE);
  } else if (flow == FlowControl::XON_XOFF) {
    dcb->fbFlowReplace |= MODE_AUTO_TRANSMIT | MODE_AUTO_RECEIVE;
  }
}

FlowControl flow_of(const DCBINFO& dcb) {
  // Either half of the hardware handshake is enough, and it is tested first, so a block with both
  // kinds set reads as RTS/CTS. XON/XOFF likewise needs just one direction.
  if (dcb.fbCtlHndShake & MODE_CTS_HANDSHAKE || dcb.fbFlowReplace & MODE_RTS_HANDSHAKE)
    return FlowControl::RTS_CTS;
  if (dcb.fbFlowReplace & (MODE_AUTO_TRANSMIT | MODE_AUTO_RECEIVE)) return FlowControl::XON_XOFF;
  return FlowControl::NONE;
}

const char* flow_name(FlowControl flow) {
  switch (flow) {
    case FlowControl::RTS_CTS:
      return "RTS/CTS";
    case FlowControl::XON_XOFF:
      return "XON/XOFF";
    case FlowControl::NONE:
      break;
  }
  // Outside the switch, so a value that is none of the enumerators also gets a name.
  return "none";
}
