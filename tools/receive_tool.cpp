// Runs the receiver on a port, for benchmarks and trying it by hand:
//   receive_tool PORT LETTER TARGET
// PORT as Larkpin takes it (PTS/3, TTYUSB0); LETTER X, C, F, Y or G; TARGET the
// file, or the directory of a batch. Prints the result, the wall time, the time
// from the first data written to the last, and the CPU time used.
#include <atomic>
#include <chrono>
#include <cstdio>
#include <ctime>
#include <filesystem>
#include <string>
#include <thread>

#include "line/shared_state.hpp"
#include "platform/linux/linux_backend.hpp"
#include "tools/tool_port.hpp"
#include "transfer/xymodem/receiver.hpp"

namespace fs = std::filesystem;
using Clock = std::chrono::steady_clock;

namespace {

std::uintmax_t bytes_under(const fs::path& p) {
  std::error_code ec;
  std::uintmax_t total = 0;
  if (!fs::is_directory(p, ec)) {
    // The file, and the .part it is written under until it is whole.
    for (const fs::path& f : {p, fs::path(p.string() + ".part")})
      if (fs::is_regular_file(f, ec)) total += fs::file_size(f, ec);
    return total;
  }
  for (const auto& e : fs::recursive_directory_iterator(p, ec)) {
    if (e.is_regular_file(ec)) total += e.file_size(ec);
  }
  return total;
}

}  // namespace

int main(int argc, char** argv) {
  if (argc != 4) {
    std::fprintf(stderr, "usage: receive_tool PORT LETTER TARGET\n");
    return 2;
  }
  if (!open_tool_port(argv[1], 9600)) return 1;
  const auto letter = static_cast<UCHAR>(argv[2][0]);
  const fs::path target = argv[3];
  std::atomic<bool> done{false};
  Clock::time_point first{}, last{};
  std::uintmax_t seen = 0;
  // The watch's own CPU is the tool's, not the receiver's: it is taken off.
  double watch_cpu = 0;
  std::thread watch([&] {
    while (!done) {
      const std::uintmax_t now = bytes_under(target);
      if (now != seen) {
        if (seen == 0) first = Clock::now();
        last = Clock::now();
        seen = now;
      }
      std::this_thread::sleep_for(std::chrono::milliseconds(5));
    }
    timespec ts{};
    ::clock_gettime(CLOCK_THREAD_CPUTIME_ID, &ts);
    watch_cpu = static_cast<double>(ts.tv_sec) + static_cast<double>(ts.tv_nsec) / 1e9;
  });
  const std::clock_t cpu0 = std::clock();
  const auto t0 = Clock::now();
  USHORT r = 0;
  do {
    r = receive_file(argv[3], letter, r == 2);
  } while (r == 2);
  const auto t1 = Clock::now();
  done = true;
  watch.join();
  const double cpu = static_cast<double>(std::clock() - cpu0) / CLOCKS_PER_SEC - watch_cpu;
  if (const std::uintmax_t final_bytes = bytes_under(target); final_bytes != seen) {
    if (seen == 0) first = t1;
    last = t1;  // the last piece reached the file as the call ended
    seen = final_bytes;
  }
  const auto ms = [](Clock::duration d) {
    return std::chrono::duration<double, std::milli>(d).count();
  };
  linux_backend().console_active = false;
  std::printf("\nresult=%u wall_ms=%.0f data_ms=%.0f cpu_s=%.3f bytes=%ju\n",
              static_cast<unsigned>(r), ms(t1 - t0), seen ? ms(last - first) : 0.0, cpu, seen);
  (void)port_close(com_handle);
  return r == 0 ? 0 : 1;
}
