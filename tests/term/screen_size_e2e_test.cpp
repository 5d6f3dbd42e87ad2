// A screen that follows the user's window: the host learns its size, a resize
// (tmux resizing the pane, the terminal's SIGWINCH) gives the new one, the status
// line stays the bottom row, and what was drawn stays at the top left.
#include <gtest/gtest.h>

#include <string>

#include "tests/support/build_paths.hpp"
#include "tests/support/scene_text.hpp"
#include "tests/support/temp_dir.hpp"
#include "tests/support/tmux_session.hpp"

namespace {

// The host: after a first key it writes a line at its top left, then asks the
// size as xterm's resize does and shows the answer; each further key asks
// again; q ends it. Its terminal is set raw without a flush (tty.setraw flushes
// by default): the first key may come before the host has started.
constexpr const char* HOST = R"(import os, sys, termios, tty
tty.setraw(0, termios.TCSANOW)
def ask():
    os.write(1, b"\x1b[18t")
    r = b""
    while not r.endswith(b"t"):
        r += os.read(0, 1)
    os.write(1, b"SIZE " + r[2:] + b"\r\n")
os.read(0, 1)
os.write(1, b"\x1b[H\x1b[2Jtop-left\r\n")
ask()
while os.read(0, 1) != b"q":
    ask()
os.write(1, b"DONE\r\n")
)";

TEST(ScreenSizeRun, TheHostLearnsTheSizeAndEachResize) {
  if (!tmux_available() || !have("socat") || !have("python3"))
    GTEST_SKIP() << "needs tmux, socat, python3";
  TempDir dir;
  dir.write("host.py", HOST);
  TmuxSession line("socat PTY,link=" + dir.path("port") + ",rawer EXEC:'python3 " +
                   dir.path("host.py") + "',pty,setsid,ctty,stderr");
  const std::string device = linked_terminal(dir.path("port"));
  ASSERT_EQ(device.rfind("/dev/pts/", 0), 0u) << device;
  TmuxSession larkpin("cd " + dir.path() + " && " + build_dir() + "/larkpin --size=auto PTS/" +
                          device.substr(9) + ":19200,N,8,1",
                      100, 31);
  ASSERT_TRUE(larkpin.wait_for_text("Alt-X will end this program", 60000));
  larkpin.keys("Enter");
  ASSERT_TRUE(larkpin.wait_for_text("top-left", 30000)) << larkpin.screen();
  ASSERT_TRUE(larkpin.wait_for_text("SIZE 8;30;100t", 30000)) << larkpin.screen();

  struct Step {
    int cols, rows;      // the pane
    const char* answer;  // the screen: one row fewer, for the status line
  } steps[] = {{140, 41, "SIZE 8;40;140t"}, {90, 26, "SIZE 8;25;90t"}, {200, 51, "SIZE 8;50;200t"}};
  for (const auto& s : steps) {
    larkpin.resize(s.cols, s.rows);
    ASSERT_TRUE(larkpin.wait_for_stable());
    larkpin.keys("a");
    ASSERT_TRUE(larkpin.wait_for_text(s.answer, 30000)) << larkpin.screen();
    ASSERT_TRUE(larkpin.wait_for_stable());
    const std::string screen = larkpin.screen();
    EXPECT_EQ(screen_row(screen, 0).substr(0, 8), "top-left") << screen;
    // The status line is the pane's last row, the screen's rows above it.
    EXPECT_NE(screen_row(screen, s.rows - 1).find("Alt-H"), std::string::npos) << screen;
  }
  larkpin.keys("q");
  EXPECT_TRUE(larkpin.wait_for_text("DONE", 30000)) << larkpin.screen();
}

}  // namespace
