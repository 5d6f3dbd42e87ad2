/*
 * Turns port records into short forms: parity letters and back, a status byte, a failure's text.
 */
#include "platform/seam/port_types.hpp"

#include <system_error>

char parity_letter(Parity parity) {
  switch (parity) {
    case Parity::ODD:
      return 'O';
    case Parity::EVEN:
      return 'E';
    case Parity::MARK:
      return 'M';
    case Parity::SPACE:
      return 'S';
    case Parity::NONE:
      // Leaves the switch for the shared return, so a value outside the enum also gives 'N'.
      break;
  }
  return 'N';
}

Parity parity_of_letter(char letter) {
  switch (letter) {
    case 'O':
      return Parity::ODD;
    case 'E':
      return Parity::EVEN;
    case 'M':
      return Parity::MARK;
    case 'S':
      return Parity::SPACE;
    default:
      return Parity::NONE;
  }
}

unsigned com_status_byte(PortStatus status) {
  // Flags combine: waiting for CTS with a full queue gives 0x11.
  return (status.waiting_for_cts ? 0x01u : 0u) | (status.queue_full ? 0x10u : 0u) |
         (status.gone ? 0x80u : 0u);
}

std::string PortFailure::reason_text() const {
  if (os_error != 0) return std::generic_category().message(os_error);
  return reason;
}
