// What the transfer tools do before a transfer: open the port as Larkpin does,
// set its line, and send the transfer's lines to the screen model, as in Larkpin,
// not out as one system call each.
#pragma once
#include <chrono>
#include <cstdio>
#include <ctime>

#include "line/line_setup.hpp"
#include "line/shared_state.hpp"
#include "platform/linux/linux_backend.hpp"
#include "platform/serial_port.hpp"

// Opens name into com_handle at rate bit/s, 8N1. False, having said so on
// stderr, when the port does not open.
inline bool open_tool_port(const char* name, ULONG rate) {
  const PortResult<PortHandle> opened = port_open(name);
  if (opened.error) {
    std::fprintf(stderr, "cannot open %s\n", name);
    return false;
  }
  com_handle = opened.value;
  setup_line(rate, 'N', 8, 1);
  linux_backend().console_active = true;
  return true;
}

// Runs transfer() (returning the transfer's result) on the open port, then prints
// "result=R wall_ms=W cpu_s=C" as the bench scripts read it and closes the port.
// Returns the tool's exit status: 0 when the result was 0, else 1.
template <class Transfer>
int run_timed_transfer(Transfer transfer) {
  using Clock = std::chrono::steady_clock;
  const std::clock_t cpu0 = std::clock();
  const auto t0 = Clock::now();
  const USHORT r = transfer();
  const auto t1 = Clock::now();
  const double cpu = static_cast<double>(std::clock() - cpu0) / CLOCKS_PER_SEC;
  linux_backend().console_active = false;
  std::printf("\nresult=%u wall_ms=%.0f cpu_s=%.3f\n", static_cast<unsigned>(r),
              std::chrono::duration<double, std::milli>(t1 - t0).count(), cpu);
  (void)port_close(com_handle);
  return r == 0 ? 0 : 1;
}
