// Runs the Kermit receiver or sender on a port, for benchmarks and trying it by
// hand:
//   kermit_tool [--stream] PORT receive DIRECTORY
//   kermit_tool [--stream] PORT send FILE...
// PORT as Larkpin takes it (PTS/3, TTYUSB0); --stream offers streaming, as
// Larkpin does on a reliable line. Prints the result, the wall time and the CPU
// time used.
#include <chrono>
#include <cstdio>
#include <cstring>
#include <ctime>

#include "core/shared_state.hpp"
#include "platform/linux/linux_backend.hpp"
#include "tools/tool_port.hpp"
#include "transfer/kermit_receive.hpp"
#include "transfer/kermit_send.hpp"

using Clock = std::chrono::steady_clock;

int main(int argc, char** argv) {
  if (argc > 1 && std::strcmp(argv[1], "--stream") == 0) {
    kermit_reliable = true;
    --argc;
    ++argv;
  }
  const bool receive = argc == 4 && std::strcmp(argv[2], "receive") == 0;
  const bool send = argc >= 4 && std::strcmp(argv[2], "send") == 0;
  if (!receive && !send) {
    std::fprintf(stderr,
                 "usage: kermit_tool [--stream] PORT receive DIRECTORY | PORT send FILE...\n");
    return 2;
  }
  if (!open_tool_port(argv[1], 115200)) return 1;
  const std::clock_t cpu0 = std::clock();
  const auto t0 = Clock::now();
  const USHORT r = receive ? kermit_receive(argv[3]) : kermit_send(argv + 3, argc - 3);
  const auto t1 = Clock::now();
  const double cpu = static_cast<double>(std::clock() - cpu0) / CLOCKS_PER_SEC;
  linux_backend().console_active = false;
  std::printf("\nresult=%u wall_ms=%.0f cpu_s=%.3f\n", static_cast<unsigned>(r),
              std::chrono::duration<double, std::milli>(t1 - t0).count(), cpu);
  DosClose(com_handle);
  return r == 0 ? 0 : 1;
}
