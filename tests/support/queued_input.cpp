/*
 * Times a one-byte read while another thread waits for input on the same port, and returns the
 * slowest round in milliseconds, or -1.
 */
#include "tests/support/queued_input.hpp"

#include <algorithm>
#include <atomic>
#include <chrono>
#include <thread>

long slowest_read_beside_a_waiting_thread(PortHandle h,
                                          const std::function<void(const std::string&)>& send,
                                          int rounds) {
  using Clock = std::chrono::steady_clock;
  (void)port_set_timing(h, {Millis{1000}, Millis{3000}, ReadMode::ANY});
  long slowest = 0;
  for (int round = 0; round < rounds; ++round) {
    std::atomic<bool> stop{false};
    std::thread idle_receiver([&] {
      while (!stop) {
        if (port_wait_input(h, Millis{200})) continue;
        // Told that input is there, it would now wait for the port lock.
        while (!stop) std::this_thread::sleep_for(std::chrono::milliseconds(1));
      }
    });
    // The byte leaves about 50 ms after this thread starts, so the read is normally already
    // waiting and a prompt round takes about that long.
    std::thread far_end([&] {
      std::this_thread::sleep_for(std::chrono::milliseconds(50));
      send("x");
    });
    std::uint8_t byte = 0;
    const auto start = Clock::now();
    const std::size_t got = port_read(h, {&byte, 1}).count;
    const auto took = std::chrono::duration_cast<std::chrono::milliseconds>(Clock::now() - start);
    // Must come before the joins, as idle_receiver loops until it is set.
    stop = true;
    far_end.join();
    idle_receiver.join();
    // Checked only after both joins, because destroying a joinable thread ends the program.
    if (got != 1 || byte != 'x') return -1;
    slowest = std::max(slowest, static_cast<long>(took.count()));
  }
  return slowest;
}
