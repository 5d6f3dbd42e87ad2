// Steps the network-port tests share with their telnet peer.
#pragma once
#include <initializer_list>
#include <string>

#include "platform/seam/os2_types.hpp"
#include "platform/serial_port.hpp"
#include "tests/support/telnet_peer.hpp"

// The bytes of a telnet command body, written as numbers.
std::string bytes(std::initializer_list<int> v);

// Sends the COM-PORT-OPTION modem-state notice `state` with one data byte after
// it, and reads that byte through h: the read that takes the byte has taken the
// notice before it. False when the read fails or brings nothing.
bool take_modem_notice(TelnetPeer& peer, PortHandle h, int state);
