/*
 * Turns an escaped string into single-byte port writes and pauses in one pass, remembering only
 * whether a caret came just before.
 */
#include "modem/command_string.hpp"

#include "line/shared_state.hpp"
#include "platform/clock.hpp"
#include "platform/serial_port.hpp"

void send_modem_string(const char* text) {
  bool control_pending = false;
  for (const char* p = text; *p; ++p) {
    const auto c = static_cast<unsigned char>(*p);
    unsigned char out;
    if (control_pending) {
      control_pending = false;
      // The caret takes any next character literally: "^M" gives 0x4D & 0x1F = 0x0D, and "^~"
      // sends 0x1E without pausing.
      out = c & 0x1F;
    } else if (c == '^') {
      control_pending = true;
      continue;
    } else if (c == '`') {
      out = 0x20;
    } else if (c == '|') {
      out = 0x0D;
    } else if (c == '~') {
      sleep_for(TILDE_PAUSE);
      continue;
    } else {
      out = c;
    }
    if (out != 0) {
      (void)port_write(com_handle, {&out, 1});
    }
  }
}
