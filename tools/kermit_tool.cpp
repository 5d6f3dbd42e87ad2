// Runs the Kermit receiver or sender on a port, for benchmarks and trying it by
// hand:
//   kermit_tool [--stream] [--resend] PORT receive DIRECTORY
//   kermit_tool [--stream] [--resend] PORT send FILE...
// PORT as Larkpin takes it (PTS/3, TTYUSB0); --stream offers streaming, as
// Larkpin does on a reliable line; --resend sends as --kermit-resend does. Prints the result, the
// wall time and the CPU time used.
#include <cstdio>
#include <cstring>

#include "line/shared_state.hpp"
#include "options/session_options.hpp"
#include "platform/linux/linux_backend.hpp"
#include "tools/tool_port.hpp"
#include "transfer/kermit/kermit_receive.hpp"
#include "transfer/kermit/kermit_send.hpp"

int main(int argc, char** argv) {
  for (; argc > 1 && std::strncmp(argv[1], "--", 2) == 0; --argc, ++argv) {
    if (std::strcmp(argv[1], "--stream") == 0)
      session_options.kermit_reliable = true;
    else if (std::strcmp(argv[1], "--resend") == 0)
      session_options.kermit_resend = true;
    else
      break;
  }
  const bool receive = argc == 4 && std::strcmp(argv[2], "receive") == 0;
  const bool send = argc >= 4 && std::strcmp(argv[2], "send") == 0;
  if (!receive && !send) {
    std::fprintf(
        stderr,
        "usage: kermit_tool [--stream] [--resend] PORT receive DIRECTORY | PORT send FILE...\n");
    return 2;
  }
  if (!open_tool_port(argv[1], 115200)) return 1;
  return run_timed_transfer(
      [&] { return receive ? kermit_receive(argv[3]) : kermit_send(argv + 3, argc - 3); });
}
