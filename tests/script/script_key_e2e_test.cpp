// The script key end to end: Larkpin in tmux (80x26, so the status line has its
// row) on a pseudo-terminal pair; Alt-G asks for a script and runs it while the
// screen stays live, Alt-G again and Esc stop it.
#include <gtest/gtest.h>

#include <string>

#include "platform/testing/pty_pair.hpp"
#include "tests/support/build_paths.hpp"
#include "tests/support/temp_dir.hpp"
#include "tests/support/tmux_session.hpp"

namespace {

TEST(ScriptKey, AltGRunsAScriptBesideTheUserAndStopsIt) {
  if (!tmux_available()) GTEST_SKIP() << "tmux is not installed";
  PtyPair pty;
  ASSERT_TRUE(pty.ok());
  TempDir dir;
  dir.write("t.lua",
            "sendln('hello from the script')\n"
            "print('a line of the script')\n"
            "expect('never comes', {timeout = -1})\n");
  TmuxSession tmux("cd " + dir.path() + " && " + build_dir() + "/larkpin " + pty.port_name() +
                       ":115200 cap.log; sleep 600",
                   80, 26);
  ASSERT_TRUE(tmux.wait_for_text("Alt-X will end this program"));
  for (const char* stop : {"M-g", "Escape"}) {
    SCOPED_TRACE(stop);
    tmux.keys("M-g");
    ASSERT_TRUE(tmux.wait_for_text("Script file:"));
    tmux.text("t.lua");
    tmux.keys("Enter");
    std::string got;
    for (int i = 0; i < 100 && got.find("hello from the script\r") == std::string::npos; ++i)
      got += pty.receive(200);
    EXPECT_NE(got.find("hello from the script\r"), std::string::npos) << got;
    ASSERT_TRUE(tmux.wait_for_text("a line of the script"));
    ASSERT_TRUE(tmux.wait_for_text("Script: t.lua"));  // the status line
    // The screen is live: the host's text shows while the script waits.
    ASSERT_TRUE(pty.send("host text\r\n"));
    ASSERT_TRUE(tmux.wait_for_text("host text"));
    tmux.keys(stop);
    if (std::string(stop) == "M-g") {
      ASSERT_TRUE(tmux.wait_for_text("Stop the script? Yes"));
      tmux.keys("Enter");
    }
    ASSERT_TRUE(tmux.wait_for_text("Script t.lua stopped"));
    ASSERT_TRUE(tmux.wait_for(
        [](const std::string& s) { return s.find("Script: t.lua") == std::string::npos; }));
    pty.send("\x1b[2J");  // a clear screen for the next round
    ASSERT_TRUE(tmux.wait_for(
        [](const std::string& s) { return s.find("Script t.lua stopped") == std::string::npos; }));
  }
  // Neither the Esc nor the script's print reached the host or the capture.
  const std::string rest = pty.receive(300, 0);
  EXPECT_EQ(rest.find('\x1b'), std::string::npos);
  EXPECT_EQ(dir.read("cap.log").find("a line of the script"), std::string::npos);
  EXPECT_NE(dir.read("cap.log").find("host text"), std::string::npos);
}

TEST(ScriptKey, AScriptGivenAtTheStartRunsOnTheLiveScreenAndItsExitEndsItAlone) {
  if (!tmux_available()) GTEST_SKIP() << "tmux is not installed";
  PtyPair pty;
  ASSERT_TRUE(pty.ok());
  TempDir dir;
  dir.write("t.lua",
            "assert(expect('go', {timeout = 60}))\n"
            "sendln('going')\n"
            "exit(4)\n");
  TmuxSession tmux("cd " + dir.path() + " && " + build_dir() + "/larkpin --script=t.lua " +
                       pty.port_name() + ":115200; echo rc=$? > rc; sleep 600",
                   80, 26);
  ASSERT_TRUE(tmux.wait_for_text("Script: t.lua"));
  ASSERT_TRUE(pty.send("go\r\n"));
  std::string got;
  for (int i = 0; i < 100 && got.find("going\r") == std::string::npos; ++i) got += pty.receive(200);
  EXPECT_NE(got.find("going\r"), std::string::npos) << got;
  ASSERT_TRUE(tmux.wait_for_text("Script t.lua ended: exit 4"));
  // Larkpin goes on: typed keys still reach the host.
  tmux.text("k");
  EXPECT_EQ(pty.receive(5000, 1), "k");
  EXPECT_EQ(dir.read("rc"), "");
}

}  // namespace
