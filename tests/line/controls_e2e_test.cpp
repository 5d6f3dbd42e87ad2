// The bench controls end to end: Larkpin in tmux on pseudo-terminals and network
// ports, waiting for a device, and the command keys of the running terminal.
#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "platform/testing/pty_pair.hpp"
#include "tests/support/build_paths.hpp"
#include "tests/support/telnet_peer.hpp"
#include "tests/support/temp_dir.hpp"
#include "tests/support/tmux_session.hpp"

namespace {

using Clock = std::chrono::steady_clock;

class ControlsRun : public ::testing::Test {
 protected:
  void SetUp() override {
    if (!tmux_available() || !have("socat")) GTEST_SKIP() << "needs tmux and socat";
  }
  // Larkpin in tmux with args; its configuration is looked for in the test's
  // directory, and "ENDED" with its exit code in "rc" follows its end.
  std::unique_ptr<TmuxSession> start(const std::string& args, int rows = 25) {
    return std::make_unique<TmuxSession>(
        "cd " + dir_.path() + " && XDG_CONFIG_HOME=" + dir_.path() + " " + build_dir() +
            "/larkpin --size=80x25 " + args + "; echo rc=$? > rc; echo ENDED",
        80, rows);
  }
  void quit(TmuxSession& t) {
    t.keys("M-x");
    ASSERT_TRUE(t.wait_for_text("Exit Larkpin? Yes")) << t.screen();
    t.keys("Enter");
    ASSERT_TRUE(t.wait_for_text("ENDED")) << t.screen();
    EXPECT_EQ(dir_.read("rc"), "rc=0\n");
  }
  TempDir dir_;
};

TEST_F(ControlsRun, WaitOpensADeviceThatAppearsLater) {
  const std::string link = dir_.path("board");
  const auto begun = Clock::now();
  auto t = start("--wait " + link);
  ASSERT_TRUE(t->wait_for_text("Waiting for " + link + " ... (Ctrl-C ends)")) << t->screen();
  // The device appears two seconds later: a socat link, as a udev rule makes one.
  const std::string socat = "(sleep 2; exec socat pty,raw,echo=0,link=" + link +
                            " pty,raw,echo=0,link=" + dir_.path("far") +
                            ") >/dev/null 2>&1 & echo $! > " + dir_.path("socat.pid");
  ASSERT_EQ(std::system(socat.c_str()), 0);
  ASSERT_TRUE(t->wait_for_text("Alt-X will end this program", 20000)) << t->screen();
  EXPECT_GE(std::chrono::duration_cast<std::chrono::milliseconds>(Clock::now() - begun).count(),
            2000);
  quit(*t);
  std::system(("kill $(cat " + dir_.path("socat.pid") + ")").c_str());
}

TEST_F(ControlsRun, AltLChangesTheRateOnTheDevice) {
  PtyPair pty;
  ASSERT_TRUE(pty.ok());
  auto t = start(pty.slave_path() + ":9600,N,8,1");
  ASSERT_TRUE(t->wait_for_text("Alt-X will end this program")) << t->screen();
  t->keys("M-l");
  ASSERT_TRUE(t->wait_for_text("B break  D DTR  R RTS  P pulse")) << t->screen();
  t->text("e");
  t->text("57600");
  t->keys("Enter");
  ASSERT_TRUE(t->wait_for_text("Set: 57600 8N1 none")) << t->screen();
  EXPECT_NE(command_output("stty -F " + pty.slave_path()).find("speed 57600 baud"),
            std::string::npos);
  t->keys("Escape");
  ASSERT_TRUE(t->wait_for([](const std::string& s) {
    return s.find("Bit rate") == std::string::npos;
  })) << t->screen();
  ASSERT_TRUE(pty.send("still here\r\n"));
  EXPECT_TRUE(t->wait_for_text("still here")) << t->screen();
  quit(*t);
}

TEST_F(ControlsRun, AltKOnNetworkPorts) {
  TelnetPeer rfc(TelnetPeer::Mode::RFC2217);
  auto t = start(rfc.name());
  ASSERT_TRUE(t->wait_for_text("Alt-X will end this program")) << t->screen();
  t->keys("M-k");
  bool seen = false;
  for (int i = 0; i < 100 && !seen; ++i) {
    for (const std::string& c : rfc.commands()) seen |= c == std::string("\x05\x06", 2);
    if (!seen) std::this_thread::sleep_for(std::chrono::milliseconds(100));
  }
  EXPECT_TRUE(seen) << "the break's end reached the server";
  const auto cmds = rfc.commands();
  EXPECT_NE(std::find(cmds.begin(), cmds.end(), std::string("\x05\x05", 2)), cmds.end());
  quit(*t);

  TelnetPeer raw(TelnetPeer::Mode::RAW_TCP);
  t = start(raw.name());
  ASSERT_TRUE(t->wait_for_text("Alt-X will end this program")) << t->screen();
  t->keys("M-k");
  EXPECT_TRUE(t->wait_for_text("BREAK: not possible on this port")) << t->screen();
  EXPECT_EQ(raw.received(0, 300), "");
  quit(*t);
}

TEST_F(ControlsRun, EchoTimestampsHexAndCaptureKeys) {
  PtyPair pty;
  ASSERT_TRUE(pty.ok());
  auto t = start(pty.slave_path());
  ASSERT_TRUE(t->wait_for_text("Alt-X will end this program")) << t->screen();

  t->keys("M-e");
  ASSERT_TRUE(t->wait_for_text("Local echo on")) << t->screen();
  t->text("typed");
  EXPECT_EQ(pty.receive(5000, 5), "typed");
  EXPECT_TRUE(t->wait_for_text("typed")) << t->screen();
  t->keys("M-e");
  ASSERT_TRUE(t->wait_for_text("Local echo off")) << t->screen();

  t->keys("M-t");
  ASSERT_TRUE(t->wait_for_text("Timestamps on")) << t->screen();
  ASSERT_TRUE(pty.send("stamped line\r\n"));
  ASSERT_TRUE(t->wait_for([](const std::string& s) {
    const auto at = s.find(" stamped line");
    // HH:MM:SS.mmm before it
    return at != std::string::npos && at >= 12 && s[at - 4] == '.' && s[at - 7] == ':' &&
           s[at - 10] == ':';
  })) << t->screen();
  t->keys("M-t");
  ASSERT_TRUE(t->wait_for_text("Timestamps off")) << t->screen();

  t->keys("M-c");
  ASSERT_TRUE(t->wait_for_text("Capture to: larkpin-")) << t->screen();
  t->keys("Escape");  // empties the offered name
  ASSERT_TRUE(t->wait_for([](const std::string& s) {
    return s.find("Capture to: larkpin-") == std::string::npos;
  })) << t->screen();
  t->text("mine.log");
  t->keys("Enter");
  ASSERT_TRUE(pty.send("into the capture\r\n"));
  ASSERT_TRUE(t->wait_for_text("into the capture")) << t->screen();

  t->keys("M-v");
  ASSERT_TRUE(t->wait_for_text("Alt-V returns to the terminal")) << t->screen();
  ASSERT_TRUE(pty.send("AB\x01"));
  ASSERT_TRUE(t->wait_for_text("00000000  41 42 01")) << t->screen();
  t->keys("M-v");
  ASSERT_TRUE(t->wait_for([](const std::string& s) {
    return s.find("Alt-V returns") == std::string::npos && s.find("AB") != std::string::npos;
  })) << t->screen();
  t->keys("M-c");
  ASSERT_TRUE(t->wait_for_text("Capture closed")) << t->screen();
  EXPECT_EQ(dir_.read("mine.log"), "into the capture\r\nAB\x01");
  quit(*t);
}

// Larkpin without a terminal ends before any port is opened. Returns what it
// wrote on standard error.
std::string run_without_terminal(const TempDir& dir, const std::string& args) {
  const std::string cmd = "cd " + dir.path() + " && XDG_CONFIG_HOME=" + dir.path() + " " +
                          build_dir() + "/larkpin --size=80x25 " + args +
                          " </dev/null >out.txt 2>err.txt";
  (void)std::system(cmd.c_str());
  return dir.read("err.txt");
}

// The settings of a profile, the command line's options over them and the
// defaults reach the device and the status line (a 26-row terminal shows it).
TEST_F(ControlsRun, AProfileFlowAndRateReachTheDeviceAndTheStatusLine) {
  PtyPair pty;
  ASSERT_TRUE(pty.ok());
  const std::string& slave = pty.slave_path();
  std::filesystem::create_directories(dir_.path("larkpin"));
  dir_.write("larkpin/config", "[default]\nsettings = 9600,N,8,1\n[board]\nport = " + slave +
                                   "\nsettings = 57600,N,8,2\nflow = rts\n");
  const struct {
    std::string args;
    std::vector<std::string> stty;
    std::string status;  // the port's part of the status line
  } runs[] = {
      {"board", {"speed 57600 baud", " crtscts", " cstopb"}, " 57600 8N2 RTS/CTS |"},
      // The command line's option over the profile's; a bare port takes the defaults.
      {"--flow=none board", {"speed 57600 baud", "-crtscts"}, " 57600 8N2 |"},
      {"--flow=xon " + slave, {"speed 9600 baud", " ixon", " ixoff"}, " 9600 8N1 XON/XOFF |"},
      // -b over every other rate; a rate alone takes N,8,1.
      {"-b 2400 board", {"speed 2400 baud", " cstopb"}, " 2400 8N2 RTS/CTS |"},
      {"--baud=4800 " + slave + ":19200,N,8,2", {"speed 4800 baud"}, " 4800 8N2 |"},
      {slave + ":19200", {"speed 19200 baud", " cs8", "-parenb", "-cstopb"}, " 19200 8N1 |"},
  };
  for (const auto& r : runs) {
    SCOPED_TRACE(r.args);
    auto t = start(r.args, 26);
    ASSERT_TRUE(t->wait_for_text("Alt-X will end this program")) << t->screen();
    ASSERT_TRUE(t->wait_for_text(r.status)) << t->screen();
    const std::string stty = command_output("stty -a -F " + slave);
    for (const std::string& want : r.stty) EXPECT_NE(stty.find(want), std::string::npos) << stty;
    quit(*t);
  }

  // A malformed line stops the start before any port is opened.
  dir_.write("larkpin/config", "[board]\nport = " + slave + "\nspeed = 9600\n");
  EXPECT_EQ(run_without_terminal(dir_, "board"),
            "\n" + dir_.path("larkpin/config") + ":3: unknown setting: speed\n");
}

}  // namespace
