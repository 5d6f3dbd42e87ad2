// Names of ports on a serial server: rfc2217://HOST:PORT (telnet with the
// COM-PORT-OPTION) and tcp://HOST:PORT (raw bytes). HOST is a host name, an IPv4
// address or an IPv6 address in brackets; PORT a service name or number.
#pragma once

#include <string>

#include "ports/com_port_link.hpp"

struct NetName {
  ComPortLink::Kind kind;
  std::string host;  // without the brackets of an IPv6 address
  std::string port;
};

// Splits name (kept as the user gave it; the scheme is matched ignoring case).
// Returns false for an unknown scheme, an empty host or port, a port number not
// 1 to 65535, or an IPv6 address without its closing bracket. Any thread.
bool parse_net_name(const char* name, NetName* out);
