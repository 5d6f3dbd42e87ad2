// Runs the sender on a port, for benchmarks and trying it by hand:
//   send_tool PORT LETTER FILE...
// PORT as Larkpin takes it (PTS/3, TTYUSB0); LETTER X, C, K, Y or G. Prints the
// result, the wall time and the CPU time used.
#include <chrono>
#include <cstdio>
#include <ctime>

#include "core/shared_state.hpp"
#include "platform/linux/linux_backend.hpp"
#include "tools/tool_port.hpp"
#include "transfer/sender.hpp"

using Clock = std::chrono::steady_clock;

int main(int argc, char** argv) {
  if (argc < 4 || argc - 3 > MAX_SEND_FILES) {
    std::fprintf(stderr, "usage: send_tool PORT LETTER FILE...\n");
    return 2;
  }
  if (!open_tool_port(argv[1], 9600)) return 1;
  const std::clock_t cpu0 = std::clock();
  const auto t0 = Clock::now();
  const USHORT r = send_files(argv + 3, argc - 3, static_cast<UCHAR>(argv[2][0]));
  const auto t1 = Clock::now();
  const double cpu = static_cast<double>(std::clock() - cpu0) / CLOCKS_PER_SEC;
  linux_backend().console_active = false;
  std::printf("\nresult=%u wall_ms=%.0f cpu_s=%.3f\n", static_cast<unsigned>(r),
              std::chrono::duration<double, std::milli>(t1 - t0).count(), cpu);
  DosClose(com_handle);
  return r == 0 ? 0 : 1;
}
