// Larkpin end to end in tmux on a device that is unplugged and plugged in again:
// a socat pseudo-terminal, given to Larkpin by its link= path as a user would.
#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <filesystem>
#include <fstream>
#include <iostream>
#include <memory>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "platform/testing/pty_pair.hpp"
#include "platform/testing/socat_link.hpp"
#include "tests/support/build_paths.hpp"
#include "tests/support/socat_server.hpp"
#include "tests/support/telnet_peer.hpp"
#include "tests/support/temp_dir.hpp"
#include "tests/support/tmux_session.hpp"

namespace {

std::string larkpin() {
  return build_dir() + "/larkpin";
}

// User and system CPU ticks of a process so far (from /proc/PID/stat).
long cpu_ticks(const std::string& pid) {
  std::ifstream f("/proc/" + pid + "/stat");
  std::string all((std::istreambuf_iterator<char>(f)), std::istreambuf_iterator<char>());
  const auto close = all.rfind(')');
  if (close == std::string::npos) return -1;
  std::istringstream rest(all.substr(close + 2));
  std::string field;
  long utime = 0, stime = 0;
  for (int i = 3; i <= 15 && rest >> field; ++i) {
    if (i == 14) utime = std::stol(field);
    if (i == 15) stime = std::stol(field);
  }
  return utime + stime;
}

// Context switches of all a process's threads so far: how often it woke up.
long wake_ups(const std::string& pid) {
  long total = 0;
  std::error_code ec;
  for (const auto& task : std::filesystem::directory_iterator("/proc/" + pid + "/task", ec)) {
    std::ifstream f(task.path() / "status");
    std::string line;
    while (std::getline(f, line))
      if (line.find("ctxt_switches:") != std::string::npos)
        total += std::stol(line.substr(line.find(':') + 1));
  }
  return total;
}

std::string row(const std::string& screen, int n) {
  std::istringstream in(screen);
  std::string line;
  for (int i = 0; i <= n && std::getline(in, line); ++i) {
  }
  return line;
}

bool exit_prompt_opens_and_closes(TmuxSession& t) {
  t.keys("M-x");
  if (!t.wait_for_text("Exit Larkpin? Yes")) return false;
  t.keys("Escape");
  t.keys("Escape");
  return t.wait_for(
      [](const std::string& s) { return s.find("Exit Larkpin?") == std::string::npos; });
}

TEST(Reconnect, AnUnpluggedDeviceIsWaitedForAndReopenedWithTheCaptureIntact) {
  if (!tmux_available()) GTEST_SKIP() << "tmux is not installed";
  TempDir dir;
  SocatLink link(dir.path());
  if (!link.ok()) GTEST_SKIP() << "no private /dev/pts here (needs root and unshare)";
  ASSERT_TRUE(link.plug());
  TmuxSession t("cd " + dir.path() + " && sh -c 'echo $$ > pid; exec " + link.command_prefix() +
                    larkpin() + " " + link.link_path() +
                    ":9600,N,8,1 cap.log'; echo rc=$? > rc; echo ENDED; sleep 600",
                80, 26);
  ASSERT_TRUE(t.wait_for_text("Alt-X will end this program")) << t.screen();
  std::string pid = dir.read("pid");
  pid.erase(pid.find_last_not_of('\n') + 1);
  ASSERT_GE(cpu_ticks(pid), 0) << "no process " << pid;
  ASSERT_TRUE(link.send("before the plug was pulled\r\n"));
  ASSERT_TRUE(t.wait_for_text("before the plug was pulled"));

  link.unplug();
  const std::string lost = "Port lost: waiting for " + link.link_path() + " ...";
  ASSERT_TRUE(t.wait_for_text(lost)) << t.screen();
  EXPECT_NE(row(t.screen(), 25).find("PORT LOST"), std::string::npos) << t.screen();

  const long ticks_before = cpu_ticks(pid), wakes_before = wake_ups(pid);
  std::this_thread::sleep_for(std::chrono::seconds(5));
  const long waiting_ticks = cpu_ticks(pid) - ticks_before;
  std::cout << "While the port was lost, in 5 s: " << waiting_ticks << " CPU ticks, "
            << wake_ups(pid) - wakes_before << " context switches\n";
  RecordProperty("lost_cpu_ticks_in_5s", static_cast<int>(waiting_ticks));
  EXPECT_LT(waiting_ticks, 100);  // a generous bound: a spinning thread takes about 500

  t.text("k");
  ASSERT_TRUE(t.wait_for_text("Port lost: key not sent")) << t.screen();
  ASSERT_TRUE(exit_prompt_opens_and_closes(t)) << t.screen();

  ASSERT_TRUE(link.plug()) << "socat came back as " << link.device_path();
  ASSERT_TRUE(t.wait_for_text("Port back")) << t.screen();
  EXPECT_EQ(row(t.screen(), 25).find("PORT LOST"), std::string::npos);
  t.text("z");
  EXPECT_EQ(link.receive(5000, 1), "z");
  ASSERT_TRUE(link.send("after it came back\r\n"));
  ASSERT_TRUE(t.wait_for_text("after it came back"));

  t.keys("M-x");
  ASSERT_TRUE(t.wait_for_text("Exit Larkpin? Yes"));
  t.keys("Enter");
  ASSERT_TRUE(t.wait_for_text("ENDED"));
  EXPECT_EQ(dir.read("rc"), "rc=0\n");
  EXPECT_EQ(dir.read("cap.log"), "before the plug was pulled\r\nafter it came back\r\n");
}

TEST(Reconnect, APtyWhoseNumberGoesToANewTerminalIsNeverOpenedAgain) {
  if (!tmux_available()) GTEST_SKIP() << "tmux is not installed";
  TempDir dir;
  auto first = std::make_unique<PtyPair>();
  ASSERT_TRUE(first->ok());
  const std::string number = first->slave_path();
  TmuxSession t("cd " + dir.path() + " && " + larkpin() + " " + first->port_name() +
                    ":9600,N,8,1 cap.log; echo rc=$? > rc; echo ENDED; sleep 600",
                80, 26);
  ASSERT_TRUE(t.wait_for_text("Alt-X will end this program")) << t.screen();
  ASSERT_TRUE(first->slave_held_by_other());
  first->close_master();  // the far end (QEMU, socat) ends
  first.reset();
  ASSERT_TRUE(t.wait_for_text("Port lost: waiting for " + number)) << t.screen();
  ASSERT_TRUE(t.wait_for_text("Port gone for good: the pseudo-terminal " + number)) << t.screen();

  // A new terminal (a tmux pane, an ssh login) takes the number: Larkpin leaves
  // it alone, and what is typed there never reaches Larkpin's screen or capture.
  std::vector<std::unique_ptr<PtyPair>> made;
  PtyPair* taker = nullptr;
  for (int i = 0; i < 32 && taker == nullptr; ++i) {
    made.push_back(std::make_unique<PtyPair>());
    if (made.back()->ok() && made.back()->slave_path() == number) taker = made.back().get();
  }
  if (taker != nullptr) {
    ASSERT_TRUE(taker->send("password123\r"));
    ASSERT_TRUE(exit_prompt_opens_and_closes(t)) << t.screen();
    EXPECT_FALSE(taker->slave_held_by_other());
    EXPECT_EQ(t.screen().find("password123"), std::string::npos) << t.screen();
    EXPECT_EQ(t.screen().find("Port back"), std::string::npos) << t.screen();
  } else {
    std::cout << "another program took " << number << " first\n";
  }
  t.keys("M-x");
  ASSERT_TRUE(t.wait_for([](const std::string& s) {
    return s.find("Exit to OS/2?") != std::string::npos ||
           s.find("Exit Larkpin?") != std::string::npos;
  }));
  t.keys("Enter");
  ASSERT_TRUE(t.wait_for_text("ENDED")) << t.screen();
  EXPECT_EQ(dir.read("rc"), "rc=0\n");
  EXPECT_EQ(dir.read("cap.log"), "");
}

TEST(Reconnect, AltXAnswersAtOnceWhileANetworkPortReconnects) {
  if (!tmux_available()) GTEST_SKIP() << "tmux is not installed";
  TempDir dir;
  auto peer = std::make_unique<TelnetPeer>(TelnetPeer::Mode::RFC2217);
  const std::string name = peer->name();
  TmuxSession t("cd " + dir.path() + " && " + larkpin() + " " + name +
                    ":9600,N,8,1; echo rc=$? > rc; echo ENDED; sleep 600",
                80, 26);
  ASSERT_TRUE(t.wait_for_text("Alt-X will end this program")) << t.screen();

  // The connection drops, and the server then takes connections but never
  // answers the COM-PORT-OPTION: each reconnect waits 2 s for it in vain.
  peer->silent = true;
  peer->drop();
  ASSERT_TRUE(t.wait_for_text("Port lost: waiting for " + name)) << t.screen();

  long slowest = 0;
  for (int i = 0; i < 6; ++i) {
    std::this_thread::sleep_for(std::chrono::milliseconds(700));
    const auto start = std::chrono::steady_clock::now();
    t.keys("M-x");
    ASSERT_TRUE(t.wait_for_text("Exit Larkpin? Yes")) << t.screen();
    slowest = std::max<long>(slowest, std::chrono::duration_cast<std::chrono::milliseconds>(
                                          std::chrono::steady_clock::now() - start)
                                          .count());
    t.keys("Escape");
    t.keys("Escape");
    ASSERT_TRUE(t.wait_for(
        [](const std::string& s) { return s.find("Exit Larkpin?") == std::string::npos; }));
  }
  std::cout << "Alt-X during a network reconnect: the prompt within " << slowest << " ms\n";
  RecordProperty("alt_x_during_reconnect_ms", static_cast<int>(slowest));
  // A wide bound for a loaded machine and tmux's polling: held by the
  // reconnect, the prompt waited up to 3 s, half of the time over 1 s.
  EXPECT_LT(slowest, 1000);

  t.keys("M-x");
  ASSERT_TRUE(t.wait_for_text("Exit Larkpin? Yes"));
  t.keys("Enter");
  ASSERT_TRUE(t.wait_for_text("ENDED"));
  EXPECT_EQ(dir.read("rc"), "rc=0\n");
}

// A guest's console on a UNIX socket, as QEMU gives it: waited for before its
// server runs, lost when the server ends, and taken up again when it returns.
TEST(Reconnect, AUnixSocketConsoleIsWaitedForLostAndTakenUpAgain) {
  if (!tmux_available()) GTEST_SKIP() << "tmux is not installed";
  TempDir dir;
  const std::string sock = dir.path("vm.sock");
  const std::string name = "unix:" + sock;
  TmuxSession t("cd " + dir.path() + " && " + larkpin() + " --wait " + name +
                    ":115200,N,8,1; echo rc=$? > rc; echo ENDED; sleep 600",
                80, 26);
  ASSERT_TRUE(t.wait_for_text("Waiting for " + name + " ... (Ctrl-C ends)")) << t.screen();

  // The guest echoes what it is sent, after a greeting.
  const std::vector<std::string> guest = {"UNIX-LISTEN:" + sock + ",unlink-early",
                                          "SYSTEM:echo guest up; cat"};
  auto server = std::make_unique<SocatProcess>(guest);
  ASSERT_TRUE(t.wait_for_text("guest up")) << t.screen();
  t.text("typed");
  ASSERT_TRUE(t.wait_for_text("typed")) << t.screen();

  server.reset();
  ASSERT_TRUE(t.wait_for_text("Port lost: waiting for " + name + " ...")) << t.screen();
  EXPECT_NE(row(t.screen(), 25).find("PORT LOST"), std::string::npos) << t.screen();

  server = std::make_unique<SocatProcess>(guest);
  ASSERT_TRUE(t.wait_for_text("Port back")) << t.screen();
  ASSERT_TRUE(t.wait_for([](const std::string& s) {
    return s.find("guest up") != s.rfind("guest up");  // the greeting a second time
  })) << t.screen();
  t.text("again");
  ASSERT_TRUE(t.wait_for_text("again")) << t.screen();

  t.keys("M-x");
  ASSERT_TRUE(t.wait_for_text("Exit Larkpin? Yes"));
  t.keys("Enter");
  ASSERT_TRUE(t.wait_for_text("ENDED"));
  EXPECT_EQ(dir.read("rc"), "rc=0\n");
}

}  // namespace
