// The bench controls end to end: Larkpin in tmux on pseudo-terminals and network
// ports, waiting for a device, and the command keys of the running terminal.
#include <gtest/gtest.h>

#include <chrono>
#include <memory>
#include <string>

#include "platform/testing/pty_pair.hpp"
#include "tests/support/build_paths.hpp"
#include "tests/support/temp_dir.hpp"
#include "tests/support/tmux_session.hpp"

namespace {

using Clock = std::chrono::steady_clock;

// Runs the built program as a user would: in a tmux session, with keys sent to it and its screen
// read back, while a pseudo-terminal or a network peer plays the device. The program is a separate
// process, so the tests wait for text on the screen between steps. A test finishes a run with
// quit, which needs the terminal still running, as it goes through the exit prompt and then checks
// the exit code. The last test does without tmux and reads the device's settings with stty.
class ControlsRun : public ::testing::Test {
 protected:
  void SetUp() override {
    if (!tmux_available() || !have("socat")) GTEST_SKIP() << "needs tmux and socat";
  }
  // Larkpin in tmux with args; its configuration is looked for in the test's
  // directory, and "ENDED" with its exit code in "rc" follows its end.
  std::unique_ptr<TmuxSession> start(const std::string& args, int rows = 25) {
    // The rc file is written after a semicolon, so a failing run records its code too, and ENDED
    // is printed after that: once it is on the screen, rc is complete. The cd puts files with
    // relative names, a capture for example, into the test's directory.
    return std::make_unique<TmuxSession>(
        "cd " + dir_.path() + " && XDG_CONFIG_HOME=" + dir_.path() + " " + build_dir() +
            "/larkpin " + args + "; echo rc=$? > rc; echo ENDED",
        80, rows);
  }
  // Waits for the prompt before Enter, which could otherwise be taken as typed input. A failed
  // ASSERT here leaves quit but not the calling test.
  void quit(TmuxSession& t) {
    t.keys("M-x");
    ASSERT_TRUE(t.wait_for_text("Exit to OS/2? Yes")) << t.screen();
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
  // exec lets socat take over the subshell's process number, so the number saved from $! is still
  // right for the kill at the end. The sleep starts after the waiting message was seen, hence
  // Larkpin met a missing link first.
  ASSERT_EQ(std::system(socat.c_str()), 0);
  ASSERT_TRUE(t->wait_for_text("Alt-X will end this program", 20000)) << t->screen();
  EXPECT_GE(std::chrono::duration_cast<std::chrono::milliseconds>(Clock::now() - begun).count(),
            2000);
  quit(*t);
  std::system(("kill $(cat " + dir_.path("socat.pid") + ")").c_str());
}

}  // namespace
