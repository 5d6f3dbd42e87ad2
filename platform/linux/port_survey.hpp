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

// Where a port named by its identity (id:PART, a by-id part) and --auto's survey
// look instead of /sys and /dev: a test's fake tree; "" for those. The roots
// now. Main thread before the ports are opened; read by any.
void set_survey_roots(const std::string& sys_root, const std::string& dev_root);
std::string survey_sys_root();
std::string survey_dev_root();

// The USB identity, usb:VID:PID:SERIAL, of the terminal whose device number is
// rdev, as sysfs under survey_sys_root() shows it; "" when it is no USB device
// or reports no serial (another adapter of its kind could not be told from it).
// Any thread.
std::string usb_identity_of(unsigned long long rdev);

// True when name is id:PART ("id:" in any case, PART not empty).
bool is_by_id_name(const char* name);

// The /dev/serial/by-id links (dev_root/serial/by-id/NAME) whose NAME holds part,
// ignoring case, one for each device they lead to, in name order: "FTDI_ABC123"
// finds usb-FTDI_FT232R_USB_UART_ABC123-if00-port0. Any thread.
std::vector<std::string> find_by_id_ports(const std::string& part,
                                          const std::string& dev_root = "/dev");

// A USB serial terminal present now (ttyUSBn, ttyACMn: a node in dev_root with
// its device in sys_root/class/tty), or a terminal some link in an extra
// directory leads to (a socat pty link), with the time its node (or the link)
// last changed, which for a device node is when it appeared.
struct ArrivedDevice {
  std::string path;      // dev_root/ttyUSB0, or the link itself
  std::string by_id;     // its by-id link, "" when none
  long long changed_ns;  // the node's (the link's) change time
};
// Every such device now, in name order; link_dir "" for none. Any thread.
std::vector<ArrivedDevice> survey_arrived_devices(const std::string& link_dir,
                                                  const std::string& sys_root = "/sys",
                                                  const std::string& dev_root = "/dev");

std::vector<SurveyedPort> survey_ports(const std::string& sys_root = "/sys",
                                       const std::string& dev_root = "/dev");
