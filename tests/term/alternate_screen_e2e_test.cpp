// A curses program on the alternate screen at the far side of the line, drawn by
// Larkpin and by tmux itself, compared cell for cell (the characters) while it runs
// and after it exits, when the main screen must be back as it was with the cursor;
// then two cursor-position requests in one write, each answered.
#include <gtest/gtest.h>

#include <chrono>
#include <string>
#include <thread>

#include "tests/support/build_paths.hpp"
#include "tests/support/scene_text.hpp"
#include "tests/support/temp_dir.hpp"
#include "tests/support/tmux_session.hpp"

namespace {

std::string scene_script() {
  return tool_text("alternate_scene.py");
}

bool shows(TmuxSession& s, const std::string& text) {
  return s.wait_for_text(text, 30000);
}

TEST(AlternateScreenAgainstTmux, SameScreenWhileItRunsAndAfterItExits) {
  if (!tmux_available() || !have("socat") || !have("python3"))
    GTEST_SKIP() << "needs tmux, socat, python3";
  TempDir dir;
  const std::string script = scene_script();
  ASSERT_FALSE(script.empty());
  dir.write("scene.py", script);
  const std::string program = "env TERM=xterm LINES=25 COLUMNS=80 python3 " + dir.path("scene.py");

  TmuxSession reference(program);
  reference.keys("Enter");
  ASSERT_TRUE(shows(reference, "READY")) << reference.screen();

  TmuxSession line("socat PTY,link=" + dir.path("port") + ",rawer EXEC:'" + program +
                   "',pty,setsid,ctty,stderr");
  const std::string device = linked_terminal(dir.path("port"));
  ASSERT_EQ(device.rfind("/dev/pts/", 0), 0u) << device;
  TmuxSession larkpin("cd " + dir.path() + " && " + build_dir() + "/larkpin --size=80x25 PTS/" +
                      device.substr(9) + ":19200,N,8,1");
  ASSERT_TRUE(shows(larkpin, "Alt-X will end this program"));
  larkpin.keys("Enter");
  ASSERT_TRUE(shows(larkpin, "READY")) << larkpin.screen();
  ASSERT_TRUE(larkpin.wait_for_stable());
  EXPECT_EQ(trimmed_rows(larkpin.screen()), trimmed_rows(reference.screen()))
      << "on the alternate screen";

  reference.text("q");
  larkpin.text("q");
  ASSERT_TRUE(shows(reference, "ANSWERS")) << reference.screen();
  ASSERT_TRUE(shows(larkpin, "ANSWERS")) << larkpin.screen();
  ASSERT_TRUE(reference.wait_for_stable());
  ASSERT_TRUE(larkpin.wait_for_stable());
  const std::string expected = trimmed_rows(reference.screen());
  EXPECT_EQ(trimmed_rows(larkpin.screen()), expected) << "back on the main screen";
  EXPECT_NE(expected.find("main line 30\nAFTER\n"), std::string::npos) << expected;
  EXPECT_NE(expected.find("ANSWERS "), std::string::npos);
  // Both requests of the one write answered, each with its own position.
  EXPECT_NE(trimmed_rows(larkpin.screen()).find(";1R 5;7R"), std::string::npos) << larkpin.screen();
}

}  // namespace
