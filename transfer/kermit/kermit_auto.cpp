/*
 * Decides whether Kermit may stream on this port, and spots a host's Send-Init in terminal output
 * so that a receive can start. The option and the port name only ever set the flag, so either is
 * enough and their order does not matter.
 */
#include "transfer/kermit/kermit_auto.hpp"

#include <cstring>

#include "line/shared_state.hpp"
#include "options/session_options.hpp"
#include "platform/console_print.hpp"
#include "transfer/kermit/kermit_packet.hpp"
#include "transfer/kermit/kermit_receive.hpp"

namespace {
// Keeps its state between calls, so a packet split over several reads is still recognised.
KReader watcher;
KPacket seen;
}  // namespace

bool take_reliable_option(const char*) {
  session_options.kermit_reliable = true;
  return true;
}

void note_reliable_port(const char* name) {
  if (std::strstr(name, "://") != nullptr || std::strncmp(name, "PTS/", 4) == 0 ||
      std::strncmp(name, "/dev/pts/", 9) == 0)
    session_options.kermit_reliable = true;
}

bool kermit_start_seen(const UCHAR* bytes, std::size_t n) {
  bool started = false;
  for (std::size_t i = 0; i < n; ++i) {
    if (kermit_read_byte(watcher, bytes[i], seen) != KRead::packet) continue;
    // No early return here: the remaining bytes must still pass through watcher to keep it in step
    // with the line.
    if (seen.type == 'S' && seen.seq == 0) started = true;
  }
  return started;
}

void kermit_start_receive(const char* directory) {
  PortOwnership own(port_owner);
  out_printf("\r\nKermit download started by the host\r\n");
  if (kermit_receive(directory, true) != 0) out_printf("Transfer failed\n");
}
