// Runs the ZModem receiver or sender on a port, for benchmarks and trying it by
// hand:
//   zmodem_tool PORT receive DIRECTORY
//   zmodem_tool PORT send FILE...
// PORT as Larkpin takes it (PTS/3, TTYUSB0). Prints the result, the wall time
// and the CPU time used.
#include <cstdio>
#include <cstring>

#include "line/shared_state.hpp"
#include "platform/linux/linux_backend.hpp"
#include "tools/tool_port.hpp"
#include "transfer/zmodem/zmodem_receive.hpp"
#include "transfer/zmodem/zmodem_send.hpp"

int main(int argc, char** argv) {
  const bool receive = argc == 4 && std::strcmp(argv[2], "receive") == 0;
  const bool send = argc >= 4 && std::strcmp(argv[2], "send") == 0;
  if (!receive && !send) {
    std::fprintf(stderr, "usage: zmodem_tool PORT receive DIRECTORY | PORT send FILE...\n");
    return 2;
  }
  if (!open_tool_port(argv[1], 115200)) return 1;
  return run_timed_transfer(
      [&] { return receive ? zmodem_receive(argv[3]) : zmodem_send(argv + 3, argc - 3); });
}
