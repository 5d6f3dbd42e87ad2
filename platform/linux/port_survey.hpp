// The serial ports and pseudo-terminals present, found from sysfs and /dev without
// opening any device (an open may reset a board through DTR).
#pragma once

#include <string>
#include <vector>

struct SurveyedPort {
  std::string path;          // /dev/ttyUSB0
  std::string by_id;         // its /dev/serial/by-id link, "" when none
  std::string driver;        // the kernel driver (ftdi_sio, cdc_acm, serial8250), "" for a pty
  std::string usb;           // "0403:6001 FTDI FT232R USB UART" for a USB device, else ""
  bool pseudo = false;       // a pseudo-terminal (/dev/pts/N)
  unsigned long holder = 0;  // the process holding it, 0 when none is seen
  // A pseudo-terminal's maker (the program holding its master side) and the
  // session it is the controlling terminal of (see pty_uses.hpp).
  unsigned long maker_pid = 0;
  std::string maker;
  unsigned long session_pid = 0;
  std::string session;
};

// Serial ports first (terminals with a device behind them in sys_root/class/tty,
// leaving out serial8250 placeholders with no UART, type 0), then the
// pseudo-terminals under dev_root/pts, each group in name order (ttyS2 before
// ttyS10). A serial port is held when another process has it locked or open; a
// pseudo-terminal, whose creator always has it open, only when it is locked (as
// every terminal program locks its port). Any thread.
// A USB serial device by its identity: usb:VID:PID[:SERIAL] (hex ids, any case;
// the serial as the device reports it).
struct UsbName {
  std::string vid, pid, serial;
};
// True when name has that form ("usb:" in any case).
bool parse_usb_name(const std::string& name, UsbName* out);
// The terminals (dev_root/ttyUSB1, ...) whose USB device is want, in name order;
// the same device found under whatever name it came back as. Any thread.
std::vector<std::string> find_usb_ports(const UsbName& want, const std::string& sys_root = "/sys",
                                        const std::string& dev_root = "/dev");

std::vector<SurveyedPort> survey_ports(const std::string& sys_root = "/sys",
                                       const std::string& dev_root = "/dev");
