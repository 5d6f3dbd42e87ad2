// An idle line on real ports: an idle pseudo-terminal (whose lines cannot be
// read) and an idle RFC 2217 port (whose lines come by the server's notices)
// cost the modem-line watch and the receive thread no wake-up, and a notice
// still reaches the status line.
#include <gtest/gtest.h>

#include <chrono>
#include <filesystem>
#include <fstream>
#include <functional>
#include <iostream>
#include <set>
#include <string>
#include <thread>

#include "line/line_controls.hpp"
#include "line/shared_state.hpp"
#include "line/status_line.hpp"
#include "platform/linux/linux_backend.hpp"
#include "platform/testing/pty_pair.hpp"
#include "platform/thread.hpp"
#include "receive/receive_loop.hpp"
#include "tests/support/fake_com.hpp"
#include "tests/support/net_port_steps.hpp"
#include "tests/support/telnet_peer.hpp"

namespace {

// The thread ids of the threads the layer runs now.
std::set<pid_t> layer_threads() {
  std::set<pid_t> ids;
  for (const long id : running_thread_ids()) ids.insert(static_cast<pid_t>(id));
  return ids;
}

// Starts a thread of the layer (start returns its result) and returns its id (0
// when it did not start or cannot be told).
pid_t started(const std::function<std::error_code()>& start) {
  const std::set<pid_t> before = layer_threads();
  if (start()) return 0;
  for (int i = 0; i < 100; ++i) {
    for (pid_t id : layer_threads())
      if (!before.count(id)) return id;
    std::this_thread::sleep_for(std::chrono::milliseconds(10));
  }
  return 0;
}

// A thread's context switches so far: how often it woke up.
long switches(pid_t tid) {
  std::ifstream f("/proc/self/task/" + std::to_string(tid) + "/status");
  std::string line;
  long total = 0;
  while (std::getline(f, line))
    if (line.find("ctxt_switches:") != std::string::npos)
      total += std::stol(line.substr(line.find(':') + 1));
  return total;
}

pid_t start_watch() {
  return started(start_modem_watch);
}

// A thread's wake-ups over ms on an idle line.
long idle_wake_ups(pid_t thread, int ms = 1000) {
  std::this_thread::sleep_for(std::chrono::milliseconds(200));  // its first look is over
  const long before = switches(thread);
  std::this_thread::sleep_for(std::chrono::milliseconds(ms));
  return switches(thread) - before;
}

bool status_line_shows(const std::string& text) {
  for (int i = 0; i < 100; ++i) {
    unsigned long generation = 0;
    if (linux_backend().status_line(&generation).find(text) != std::string::npos) return true;
    std::this_thread::sleep_for(std::chrono::milliseconds(50));
  }
  return false;
}

std::error_code open_as_com(const std::string& name) {
  return open_port_as(name.c_str(), &com_handle);
}

TEST(IdleLine, IdlePtyAndNetworkPortsCostNoWakeUpsAndNoticesStillShow) {
  const KeepComHandle keep;
  status_line_start(9600, 'N', 8, 1, nullptr);
  // Reading the lines every 100 ms was ten wake-ups a second, on ports where
  // they cannot be read or come by notice.
  {
    PtyPair pty;
    ASSERT_TRUE(pty.ok());
    ASSERT_FALSE(open_as_com(pty.port_name()));
    const pid_t watch = start_watch();
    ASSERT_NE(watch, 0);
    const long wakes = idle_wake_ups(watch);
    stop_modem_watch();
    std::cout << "pseudo-terminal: " << wakes << " wake-ups of the watch in 1 s\n";
    EXPECT_LT(wakes, 5);
    // The receive thread waited one read time-out at a time: a wake-up a second.
    Thread receiver;
    const pid_t receive = started([&] { return receiver.start(com_receive_loop); });
    ASSERT_NE(receive, 0);
    const long receive_wakes = idle_wake_ups(receive, 3000);
    receiver.stop();
    (void)port_close(com_handle);
    std::cout << "pseudo-terminal: " << receive_wakes << " wake-ups of the receive thread in 3 s\n";
    EXPECT_LE(receive_wakes, 1);
  }
  {
    TelnetPeer peer(TelnetPeer::Mode::RFC2217);
    ASSERT_FALSE(open_as_com(peer.name()));
    const pid_t watch = start_watch();
    ASSERT_NE(watch, 0);
    const long wakes = idle_wake_ups(watch);
    std::cout << "RFC 2217 port: " << wakes << " wake-ups of the watch in 1 s\n";
    EXPECT_LT(wakes, 5);
    ASSERT_TRUE(take_modem_notice(peer, com_handle, 0x30));  // CTS and DSR
    unsigned long generation = 0;
    EXPECT_TRUE(status_line_shows("CTS DSR")) << linux_backend().status_line(&generation);
    stop_modem_watch();
    (void)port_close(com_handle);
  }
}

}  // namespace
