// Larkpin end to end in tmux with --auto: the device is a socat pseudo-terminal
// whose link appears in the directory --auto-dir names, after the start (new) or
// before it (latest); Ctrl-C ends the wait.
#include <gtest/gtest.h>

#include <string>

#include "platform/testing/socat_link.hpp"
#include "tests/support/build_paths.hpp"
#include "tests/support/temp_dir.hpp"
#include "tests/support/tmux_session.hpp"

namespace {

// Runs the larkpin binary through a shell line in tmux and follows it by the text on its screen,
// with a SocatLink as the device that can be plugged in at a chosen moment. Each test takes the
// session from the start to its end, by a key during the wait or by Alt-X once connected, and then
// reads the exit code from the file rc.
std::string larkpin() {
  return build_dir() + "/larkpin";
}

std::string run_line(const SocatLink& link, const TempDir& dir, const std::string& options) {
  // The code is written before ENDED is echoed, so a test that has seen ENDED can read rc. The
  // sleep keeps the pane open for its last screen to be read.
  return "cd " + dir.path() + " && " + link.command_prefix() + larkpin() + " " + options +
         " --auto-dir=" + dir.path() + "; echo rc=$? > rc; echo ENDED; sleep 600";
}

TEST(AutoConnectRuns, NewWaitsForTheDeviceThatAppearsAndOpensIt) {
  if (!tmux_available()) GTEST_SKIP() << "tmux is not installed";
  TempDir dir;
  SocatLink link(dir.path());
  if (!link.ok()) GTEST_SKIP() << "no private /dev/pts here (needs root and unshare)";
  TmuxSession t(run_line(link, dir, "--auto=new"), 80, 26);
  ASSERT_TRUE(t.wait_for_text("Waiting for a new serial device ... (Esc, Alt-X or Ctrl-C ends)"))
      << t.screen();
  // Only after the waiting text: a link already there at the start would not count as new.
  ASSERT_TRUE(link.plug());
  ASSERT_TRUE(t.wait_for_text("Auto-connect: " + link.link_path())) << t.screen();
  ASSERT_TRUE(t.wait_for_text("Alt-X will end this program")) << t.screen();
  t.text("z");
  // The key reaching the device, and its text the screen below, show that the port is open both
  // ways.
  EXPECT_EQ(link.receive(5000, 1), "z");
  ASSERT_TRUE(link.send("from the board\r\n"));
  ASSERT_TRUE(t.wait_for_text("from the board")) << t.screen();
  t.keys("M-x");
  ASSERT_TRUE(t.wait_for_text("Exit Larkpin? Yes"));
  t.keys("Enter");
  ASSERT_TRUE(t.wait_for_text("ENDED"));
  EXPECT_EQ(dir.read("rc"), "rc=0\n");
}

TEST(AutoConnectRuns, LatestTakesTheDeviceThereAndNewWaitsPastItUntilAKeyEndsTheWait) {
  if (!tmux_available()) GTEST_SKIP() << "tmux is not installed";
  TempDir dir;
  SocatLink link(dir.path());
  if (!link.ok()) GTEST_SKIP() << "no private /dev/pts here (needs root and unshare)";
  // Plugged once, before every start in this test.
  ASSERT_TRUE(link.plug());
  // There before the start: new waits on, past it, until a key ends the wait.
  for (const char* key : {"Escape", "M-x", "C-c"}) {
    SCOPED_TRACE(key);
    TmuxSession t(run_line(link, dir, "--auto=new"), 80, 26);
    ASSERT_TRUE(t.wait_for_text("Waiting for a new serial device ... (Esc, Alt-X or Ctrl-C ends)"))
        << t.screen();
    t.keys(key);
    ASSERT_TRUE(t.wait_for_text("ENDED")) << t.screen();
    EXPECT_NE(t.screen().find("No serial device taken: the wait was ended"), std::string::npos)
        << t.screen();
    // The wait ended without taking the link that was there all along.
    EXPECT_EQ(t.screen().find("Auto-connect"), std::string::npos) << t.screen();
    EXPECT_EQ(dir.read("rc"), "rc=0\n");
  }
  // The same link that new passed over is taken at once by latest.
  TmuxSession t(run_line(link, dir, "--auto=latest"), 80, 26);
  ASSERT_TRUE(t.wait_for_text("Auto-connect: " + link.link_path())) << t.screen();
  ASSERT_TRUE(t.wait_for_text("Alt-X will end this program")) << t.screen();
  t.text("q");
  EXPECT_EQ(link.receive(5000, 1), "q");
  t.keys("M-x");
  ASSERT_TRUE(t.wait_for_text("Exit Larkpin? Yes"));
  t.keys("Enter");
  ASSERT_TRUE(t.wait_for_text("ENDED"));
  EXPECT_EQ(dir.read("rc"), "rc=0\n");
}

}  // namespace
