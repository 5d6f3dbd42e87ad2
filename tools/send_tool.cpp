// Runs the sender on a port, for benchmarks and trying it by hand:
//   send_tool PORT LETTER FILE...
// PORT as Larkpin takes it (PTS/3, TTYUSB0); LETTER X, C, K, Y or G. Prints the
// result, the wall time and the CPU time used.
#include <cstdio>

#include "line/shared_state.hpp"
#include "platform/linux/linux_backend.hpp"
#include "tools/tool_port.hpp"
#include "transfer/xymodem/sender.hpp"

int main(int argc, char** argv) {
  if (argc < 4 || argc - 3 > MAX_SEND_FILES) {
    std::fprintf(stderr, "usage: send_tool PORT LETTER FILE...\n");
    return 2;
  }
  if (!open_tool_port(argv[1], 9600)) return 1;
  return run_timed_transfer(
      [&] { return send_files(argv + 3, argc - 3, static_cast<UCHAR>(argv[2][0])); });
}
