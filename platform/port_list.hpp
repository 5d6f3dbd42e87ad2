// The serial ports present on this machine, for the port listing.
#pragma once

#include <cstddef>
#include <string>
#include <vector>

struct PortInfo {
  std::string path;              // the device: /dev/ttyUSB0
  std::string by_id;             // its /dev/serial/by-id name, "" when none
  std::string driver;            // the kernel driver, "" when none is known
  std::string usb;               // USB vendor:product and names, "" for other devices
  bool pseudo = false;           // a pseudo-terminal
  unsigned long holder_pid = 0;  // the process that holds it, 0 when none is seen
  // A pseudo-terminal's maker (the program on its master side: socat, qemu) and
  // the session it is the controlling terminal of (a shell), with their PIDs;
  // "" and 0 when none is seen.
  std::string maker;
  unsigned long maker_pid = 0;
  std::string session;
  unsigned long session_pid = 0;
};

// The ports present, serial ports first and then pseudo-terminals (see
// survey_ports in platform/linux/port_survey.hpp), at most max of them. Opens no
// device. Any thread.
[[nodiscard]] std::vector<PortInfo> list_ports(std::size_t max);

// A serial device that can be picked by when it appeared: a USB serial terminal
// (ttyUSBn, ttyACMn) or a terminal that a link in a named directory leads to.
struct ArrivedPort {
  std::string path;      // /dev/ttyUSB0, or the link
  std::string by_id;     // its /dev/serial/by-id link, "" when none
  long long changed_ns;  // when its node (the link) last changed: when it appeared
};

// Those present now, in name order, the links of link_dir ("" for none) last.
// Opens no device. Any thread.
[[nodiscard]] std::vector<ArrivedPort> survey_arrived_ports(const std::string& link_dir);

// Where survey_arrived_ports and the names by identity (id:PART, a by-id part) look
// instead of /sys and /dev (tests); "" for those. Main thread.
void set_port_survey_roots(const std::string& sys_root, const std::string& dev_root);
