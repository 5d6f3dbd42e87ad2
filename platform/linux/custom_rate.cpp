/*
 * Both functions start from the terminal's current termios2 record, so settings other than the
 * rates are carried over unchanged.
 */
#include "platform/linux/custom_rate.hpp"

#include <asm/termbits.h>
#include <sys/ioctl.h>

#include <cerrno>

int set_custom_rate(int fd, unsigned long rate, unsigned long* actual) {
  termios2 t{};
  if (::ioctl(fd, TCGETS2, &t) != 0) return errno;
  // Old rate codes are cleared first; left in place, their bits would mix with BOTHER.
  t.c_cflag &= ~static_cast<tcflag_t>(CBAUD | (CBAUD << IBSHIFT));
  t.c_cflag |= BOTHER | (BOTHER << IBSHIFT);
  t.c_ispeed = static_cast<speed_t>(rate);
  t.c_ospeed = static_cast<speed_t>(rate);
  if (::ioctl(fd, TCSETS2, &t) != 0) return errno;
  return get_custom_rate(fd, actual);
}

int get_custom_rate(int fd, unsigned long* rate) {
  termios2 t{};
  if (::ioctl(fd, TCGETS2, &t) != 0) return errno;
  *rate = t.c_ospeed;
  return 0;
}
