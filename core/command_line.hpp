// The port argument of the command line: NAME:baudrate,parity,databits,stopbits.
#pragma once
#include "platform/seam/os2_types.hpp"

inline constexpr int DEVICE_NAME_MAX = 8;
// A network port's name (rfc2217://HOST:PORT, tcp://HOST:PORT).
inline constexpr int NET_NAME_MAX = 255;

struct PortSpec {
  char device_name[NET_NAME_MAX + 1];
  USHORT bit_rate;
  char parity;
  SHORT data_bits;
  SHORT stop_bits;
};

// Parses spec, which it upper-cases in place (letters a-z only), into the five
// fields. Returns 0 when every field is valid, else the first failing field: 1 the
// device name (empty or over 8 characters), 2 the bit rate (not 300, 1200, 2400,
// 4800, 9600 or 19200, read as atol reads), 3 the parity (last character of its
// field not N, O, E, M or S), 4 the data bits (last character not 5-8), 5 the stop
// bits (last character not 1 or 2). Fields already parsed when it fails hold what
// was parsed. Prints nothing. A name with "://" in it names a network port: it is
// kept as given (not upper-cased, up to NET_NAME_MAX characters) and the settings
// follow its last ':'.
USHORT parse_port_spec(char* spec, char* device_name, USHORT* bit_rate, char* parity,
                       SHORT* data_bits, SHORT* stop_bits);
