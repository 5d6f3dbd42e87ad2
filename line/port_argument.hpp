// The port argument of the command line: NAME:baudrate,parity,databits,stopbits.
#pragma once
#include <cstddef>

#include "platform/seam/os2_types.hpp"
#include "platform/seam/port_types.hpp"

inline constexpr int DEVICE_NAME_MAX = 8;              // a name such as COM1 or TTYUSB0
inline constexpr int DEVICE_PATH_MAX = PORT_PATH_MAX;  // a name kept as given (a path)
// A network port's name (rfc2217://HOST:PORT, tcp://HOST:PORT).
inline constexpr int NET_NAME_MAX = 255;

struct PortSpec {
  char device_name[DEVICE_PATH_MAX + 1];
  ULONG bit_rate;
  char parity;
  SHORT data_bits;
  SHORT stop_bits;
};

// True when port_arg starts with "unix:" (any case): a UNIX socket's name,
// unix:PATH or unix:///PATH.
bool is_unix_socket_name(const char* port_arg);
// True when port_arg starts with "usb:" (any case): a USB serial device by its
// identity, usb:VID:PID[:SERIAL], whatever ttyUSBn or ttyACMn it is now.
bool is_usb_identity_name(const char* port_arg);
// True when port_arg starts with "id:" (any case): a device by a part of its
// /dev/serial/by-id name that no other device's name holds (id:FTDI_A50285BI).
bool is_by_id_part_name(const char* port_arg);

// True when the port name at the start of port_arg is kept as given: a path (it
// starts with '/' or "./"), a network port's name (it holds "://", up to
// NET_NAME_MAX characters) or a UNIX socket's (unix:PATH, as long). Such a name keeps its case and
// runs to the last ':', so it may hold ':' itself.
bool name_kept_as_given(const char* port_arg);

// True when text is one or more decimal digits and nothing else.
bool all_digits(const char* text);

// Parses port_arg, the port argument of the command line, into the five fields.
// It upper-cases port_arg in place (letters a-z only), all of it, or only the
// settings after a name kept as given. Returns 0 when every field is valid, else
// the first failing field: 1 the device name (empty, over 8 characters, a path
// over DEVICE_PATH_MAX, a network name over NET_NAME_MAX or whose port number is
// not 1 to 65535), 2 the bit rate
// (empty, longer than 7 characters, or not a positive number read as atol reads),
// 3 the parity (last character of its field not N, O, E, M or S), 4 the data bits
// (last character not 5-8), 5 the stop bits (last character not 1 or 2). Fields
// already parsed when it fails hold what was parsed. A rate with nothing after
// it (COM1:9600) is taken with N, 8 and 1. Prints nothing.
USHORT parse_port_spec(char* port_arg, char* device_name, ULONG* bit_rate, char* parity,
                       SHORT* data_bits, SHORT* stop_bits);

// Names the field that made parse_port_spec return result (1 to 5) on the port
// argument port_arg, as "bit rate: 0", "parity: X", "bit rate: missing" or
// "port name: tcp://host:99999 (port number 99999 is not 1 to 65535)", into
// out (at most n bytes with the terminator). Returns out.
char* describe_rejected_field(const char* port_arg, USHORT result, char* out, std::size_t n);
