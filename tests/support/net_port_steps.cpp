/*
 * Drives the telnet peer and the port under test in one thread, the notice going out before the
 * byte that proves it was taken.
 */
#include "tests/support/net_port_steps.hpp"

#include "platform/dos_port.hpp"

std::string bytes(std::initializer_list<int> v) {
  std::string s;
  for (int b : v) s += static_cast<char>(b);
  return s;
}

bool take_modem_notice(TelnetPeer& peer, HFILE h, int state) {
  peer.send_command(bytes({107, state}));
  peer.send_data("k");
  char c;
  USHORT got = 0;
  return DosRead(h, &c, 1, &got) == NO_ERROR && got == 1;
}
