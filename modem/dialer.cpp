#include "modem/dialer.hpp"

#include <cstring>

#include "line/port_watch.hpp"
#include "line/shared_state.hpp"
#include "modem/command_string.hpp"
#include "modem/modem_params.hpp"
#include "platform/clock.hpp"
#include "platform/console_print.hpp"
#include "platform/port_takeover.hpp"
#include "transfer/abort_poll.hpp"
#include "ui/field_editor.hpp"
#include "ui/window.hpp"

char phone_number[PHONE_NUMBER_LEN + 1];

namespace {

// While dialling: 100 ms to write and to read, reads that wait for the whole
// count, no flow control.
constexpr PortUse DIALLING = {
    {Millis{100}, Millis{100}, ReadMode::ALL_UNTIL_QUIET}, std::nullopt, Flow::NONE};
USHORT match[MODEM_PARAM_COUNT];
UCHAR reply_byte;

// Feeds one received byte to every result slot; returns the slot it completes,
// or 0.
std::size_t match_byte(UCHAR b) {
  for (std::size_t k = PARAM_CONNECT_1; k <= PARAM_FAILED_6; ++k) {
    const char* text = modem_params[k];
    const std::size_t len = std::strlen(text);
    if (len == 0) continue;
    if (b == static_cast<UCHAR>(text[match[k]])) {
      if (++match[k] == len) return k;
    } else {
      match[k] = 0;
    }
  }
  return 0;
}

bool aborted() {
  if (!escape_pressed()) return false;
  err_printf("\r\nDial command aborted.\r\n");
  return true;
}

// A read that found nothing on a port whose device has gone: redialling could
// never end, and the receive thread is to wait for the device's return.
bool lost(std::size_t got) {
  if (got != 0 || !port_gone()) return false;
  out_printf("\r\nPort lost: dial stopped\r\n");
  return true;
}

// Throws away what the modem sends until the line is quiet for one read
// time-out. Esc is polled before every read, so a modem that never stops
// talking cannot hold the user off. True when Esc or a lost port ended it.
bool drain_replies() {
  std::size_t got = 0;
  do {
    if (aborted()) return true;
    got = port_read(com_handle, {&reply_byte, 1}).count;
    if (lost(got)) return true;
  } while (got == 1);
  return false;
}

// The pause before a dial, in slices short enough for Esc to be seen within
// about a tenth of a second. True when Esc ended it.
bool pause_before_dial() {
  for (Millis slept{0}; slept < DIAL_PAUSE; slept += DIAL_PAUSE_SLICE) {
    sleep_for(DIAL_PAUSE_SLICE);
    if (aborted()) return true;
  }
  return false;
}

}  // namespace

USHORT dial_number(const char* number) {
  PortTakeover takeover(com_handle, DIALLING);
  out_printf("\n");
  unsigned attempt = 1;
  USHORT result = 0;
  for (;;) {
    if (drain_replies() || pause_before_dial()) {
      result = 1;
      break;
    }
    send_modem_string(modem_params[PARAM_DIAL_PREFIX]);
    send_modem_string(number);
    send_modem_string(modem_params[PARAM_DIAL_SUFFIX]);
    std::memset(match, 0, sizeof match);
    int empty_reads = 0;
    std::size_t slot = 0;
    while (slot == 0) {
      if (aborted()) {
        result = 1;
        break;
      }
      const std::size_t got = port_read(com_handle, {&reply_byte, 1}).count;
      if (lost(got)) {
        result = 1;
        break;
      }
      if (got == 0) {
        if (empty_reads++ > DIAL_EMPTY_READS) slot = PARAM_TIMEOUT_TEXT;
        continue;
      }
      slot = match_byte(reply_byte);
    }
    if (result == 1) break;
    out_printf("\rResult %u: %s                 \r", attempt, modem_params[slot]);
    ++attempt;
    if (slot == PARAM_CONNECT_1 || slot == PARAM_CONNECT_2) {
      beep(880, Millis(100));
      beep(660, Millis(100));
      result = 0;
      break;
    }
  }
  (void)takeover.give_back();  // the settings go back before the line below
  out_printf("\n");
  return result;
}

void dial_command() {
  PortOwnership own(port_owner);
  phone_number[0] = '\0';
  Window w(15, 20, 5, 45, 18, 25, Style::pc(window_attr), true);
  edit_field("Enter phone number: ", phone_number, 18, 25, 18, 47, PHONE_NUMBER_LEN, EDIT_PLAIN,
             0x3E);
  w.close();
  if (phone_number[0] != '\0' && dial_number(phone_number) != 0) {
    out_printf("Dial command failed\n");
  }
}
