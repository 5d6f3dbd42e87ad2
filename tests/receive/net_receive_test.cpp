// The receive thread's round on a network port against a stand-in server on
// loopback: on an idle line it leaves the port lock free, so a command key that
// takes it (PgUp, PgDn, Alt-D, Alt-X) does not wait out the read's second.
#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <thread>

#include "line/shared_state.hpp"
#include "receive/receive_loop.hpp"
#include "tests/support/fake_com.hpp"
#include "tests/support/telnet_peer.hpp"

namespace {

TEST(NetReceive, AnIdleNetworkPortLeavesThePortLockFree) {
  for (auto mode : {TelnetPeer::Mode::RFC2217, TelnetPeer::Mode::RAW_TCP}) {
    TelnetPeer peer(mode);
    SCOPED_TRACE(peer.name());
    ASSERT_FALSE(open_port_as(peer.name().c_str(), &com_handle));
    // The terminal's settings: wait for something, a read time-out of a second.
    ASSERT_FALSE(port_set_timing(com_handle, TERMINAL_TIMING));
    std::atomic<bool> round_over{false};
    std::atomic<std::size_t> got{99};
    std::thread receiver([&] {
      got = com_receive_once();
      round_over = true;
    });
    // Through the round's idle second, the lock is free whenever a command asks.
    int free_looks = 0, looks = 0;
    for (; looks < 6 && !round_over; ++looks) {
      std::this_thread::sleep_for(std::chrono::milliseconds(100));
      if (round_over) break;
      if (port_sem.try_lock()) {
        ++free_looks;
        port_sem.unlock();
      }
    }
    receiver.join();
    EXPECT_EQ(0u, got.load());  // nothing came
    EXPECT_GT(looks, 0);        // the round lasted past the first look
    EXPECT_EQ(looks, free_looks);
    (void)port_close(com_handle);
  }
}

}  // namespace
