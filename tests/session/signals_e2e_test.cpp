// Signals and ways out, end to end: Larkpin in tmux on one side of a pty pair.
// Whatever ends it gives back the user's terminal and the port's exclusive hold;
// SIGPIPE and SIGXFSZ do not end it.
#include <gtest/gtest.h>

#include <cstdlib>
#include <memory>
#include <string>

#include "platform/testing/pty_pair.hpp"
#include "tests/support/build_paths.hpp"
#include "tests/support/temp_dir.hpp"
#include "tests/support/tmux_session.hpp"

namespace {

struct LarkpinRun {
  PtyPair pty;
  TempDir dir;
  std::unique_ptr<TmuxSession> tmux;
  std::string pid;

  // Starts Larkpin with capture file cap.log; shell_limits run in its shell first
  // (for instance a file-size limit).
  bool start(const std::string& shell_limits = "") {
    tmux = std::make_unique<TmuxSession>(
        "cd " + dir.path() + " && stty -g > before && sh -c 'echo $$ > pid; " + shell_limits +
        " exec " + build_dir() + "/larkpin --size=80x25 " + pty.port_name() +
        ":9600,N,8,1 cap.log'; echo rc=$? > rc; stty -g > after; echo ENDED; sleep 600");
    if (!tmux->wait_for_text("Alt-X will end this program")) return false;
    pid = dir.read("pid");
    while (!pid.empty() && pid.back() == '\n') pid.pop_back();
    return !pid.empty();
  }
  void signal(const char* name) {
    const std::string cmd = "kill -" + std::string(name) + " " + pid;
    ASSERT_EQ(std::system(cmd.c_str()), 0);
  }
  void exit_with_alt_x() {
    tmux->keys("M-x");
    ASSERT_TRUE(tmux->wait_for_text("Exit Larkpin? Yes"));
    tmux->keys("Enter");
    ASSERT_TRUE(tmux->wait_for_text("ENDED"));
  }
};

class Signals : public ::testing::Test {
 protected:
  void SetUp() override {
    if (!tmux_available()) GTEST_SKIP() << "tmux is not installed";
  }
};

TEST_F(Signals, AFatalSignalGivesBackTheTerminalAndThePort) {
  const struct {
    const char* signal;
    int number;
  } cases[] = {{"TERM", 15}, {"HUP", 1}, {"INT", 2}, {"USR1", 10}, {"ALRM", 14}};
  for (const auto& c : cases) {
    LarkpinRun r;
    ASSERT_TRUE(r.pty.ok());
    ASSERT_TRUE(r.start()) << c.signal;
    EXPECT_TRUE(r.pty.slave_exclusive()) << c.signal;  // held while it runs
    r.signal(c.signal);
    ASSERT_TRUE(r.tmux->wait_for_text("ENDED")) << c.signal;
    EXPECT_EQ(r.dir.read("rc"), "rc=" + std::to_string(128 + c.number) + "\n") << c.signal;
    EXPECT_EQ(r.dir.read("after"), r.dir.read("before")) << c.signal;
    EXPECT_FALSE(r.pty.slave_exclusive()) << c.signal;
  }
}

TEST_F(Signals, AltXGivesBackThePortToo) {
  LarkpinRun r;
  ASSERT_TRUE(r.pty.ok());
  ASSERT_TRUE(r.start());
  r.exit_with_alt_x();
  EXPECT_EQ(r.dir.read("rc"), "rc=0\n");
  EXPECT_FALSE(r.pty.slave_exclusive());
}

TEST_F(Signals, SigpipeAndSigxfszAreIgnored) {
  LarkpinRun r;
  ASSERT_TRUE(r.pty.ok());
  ASSERT_TRUE(r.start());
  r.signal("PIPE");
  r.signal("XFSZ");
  ASSERT_TRUE(r.pty.send("still running\r\n"));
  EXPECT_TRUE(r.tmux->wait_for_text("still running")) << r.tmux->screen();
  r.exit_with_alt_x();
  EXPECT_EQ(r.dir.read("rc"), "rc=0\n");
  EXPECT_EQ(r.dir.read("after"), r.dir.read("before"));
}

TEST_F(Signals, ACaptureAtTheFileSizeLimitStopsWithAMessageAndTheTerminalGoesOn) {
  LarkpinRun r;
  ASSERT_TRUE(r.pty.ok());
  ASSERT_TRUE(r.start("ulimit -f 1;"));  // 512 bytes or 1 KiB, as the shell counts blocks
  // Fifteen full rows, 1200 bytes: past the limit, and nothing scrolls off.
  std::string sent;
  for (int row = 0; row < 15; ++row) {
    std::string line = "row " + std::to_string(row) + " ";
    line += std::string(78 - line.size(), '.');
    sent += line + "\r\n";
  }
  ASSERT_TRUE(r.pty.send(sent));
  EXPECT_TRUE(r.tmux->wait_for_text("Capture write error: File too large; capture stopped"))
      << r.tmux->screen();
  ASSERT_TRUE(r.pty.send("after the limit\r\n"));
  EXPECT_TRUE(r.tmux->wait_for_text("after the limit"));
  r.exit_with_alt_x();
  EXPECT_EQ(r.dir.read("rc"), "rc=0\n");
  const std::string captured = r.dir.read("cap.log");
  EXPECT_GE(captured.size(), 512u);
  EXPECT_LT(captured.size(), sent.size());
  EXPECT_EQ(captured, sent.substr(0, captured.size()));  // what was written stays
}

}  // namespace
