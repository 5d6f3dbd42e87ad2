#include "platform/linux/rs485_mode.hpp"

#include <linux/serial.h>
#include <sys/ioctl.h>

#include <cerrno>
#include <cstring>
#include <system_error>

std::error_code set_rs485_mode(int fd, const std::string& path, const Rs485Mode& mode) {
  serial_rs485 rs{};
  rs.flags = SER_RS485_ENABLED;
  rs.flags |= mode.rts_on_send ? SER_RS485_RTS_ON_SEND : SER_RS485_RTS_AFTER_SEND;
  if (mode.rx_during_tx) rs.flags |= SER_RS485_RX_DURING_TX;
  rs.delay_rts_before_send = static_cast<__u32>(mode.delay_before.count());
  rs.delay_rts_after_send = static_cast<__u32>(mode.delay_after.count());
  if (::ioctl(fd, TIOCSRS485, &rs) == 0) return {};
  const int e = errno;
  PortFailure note;
  note.kind = PortFailureKind::OTHER;
  // The reason carries the errno's words: with os_error set they alone would be
  // shown.
  note.path = path;
  // Drivers without the mode answer ENOTTY (a pseudo-terminal) or, through the
  // serial core, EINVAL or EOPNOTSUPP for a port whose hardware lacks it.
  const bool none = e == ENOTTY || e == EOPNOTSUPP;
  note.reason = std::string(none ? "the driver has no RS-485 mode ("
                                 : "the driver refuses these RS-485 settings (") +
                std::generic_category().message(e) + ")";
  note_port_failure(note);
  return none ? port_error(std::errc::not_supported) : port_error(std::errc::invalid_argument);
}
