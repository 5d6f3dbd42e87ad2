#include "tests/support/queued_input.hpp"

#include <algorithm>
#include <atomic>
#include <chrono>
#include <thread>

#include "platform/dos_port.hpp"

long slowest_read_beside_a_waiting_thread(HFILE h,
                                          const std::function<void(const std::string&)>& send,
                                          int rounds) {
  using Clock = std::chrono::steady_clock;
  DCBINFO dcb = {100, 300, 0x01, 0x40, MODE_WAIT_READ_TIMEOUT, 0, 0, 0x11, 0x13};
  DosDevIOCtl(nullptr, &dcb, ASYNC_SETDCBINFO, IOCTL_ASYNC, h);
  long slowest = 0;
  for (int round = 0; round < rounds; ++round) {
    std::atomic<bool> stop{false};
    std::thread idle_receiver([&] {
      while (!stop) {
        if (port_wait_input(h, 200) != NO_ERROR) continue;
        // Told that input is there, it would now wait for the port lock.
        while (!stop) std::this_thread::sleep_for(std::chrono::milliseconds(1));
      }
    });
    std::thread far_end([&] {
      std::this_thread::sleep_for(std::chrono::milliseconds(50));
      send("x");
    });
    char byte = 0;
    USHORT got = 0;
    const auto start = Clock::now();
    DosRead(h, &byte, 1, &got);
    const auto took = std::chrono::duration_cast<std::chrono::milliseconds>(Clock::now() - start);
    stop = true;
    far_end.join();
    idle_receiver.join();
    if (got != 1 || byte != 'x') return -1;
    slowest = std::max(slowest, static_cast<long>(took.count()));
  }
  return slowest;
}
