/*
 * Turns numbers into telnet bytes, and pairs a notice with a data byte so that one read covers
 * both.
 */
#include "tests/support/net_port_steps.hpp"

std::string bytes(std::initializer_list<int> v) {
  std::string s;
  for (int b : v) s += static_cast<char>(b);
  return s;
}

bool take_modem_notice(TelnetPeer& peer, PortHandle h, int state) {
  peer.send_command(bytes({107, state}));
  peer.send_data("k");
  std::uint8_t c;
  const IoResult r = port_read(h, {&c, 1});
  return !r.error && r.count == 1;
}
