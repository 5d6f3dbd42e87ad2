// Commands on the line, end to end: Larkpin in tmux on a pty pair runs --exec at
// the start and Alt-O's command with the port as their input and output, shows
// their standard error and exit status, ends a hung one at Esc, and hands files
// to lrzsz and gkermit on the far side through sz and gkermit of its own.
#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "platform/testing/child_process.hpp"
#include "platform/testing/pty_pair.hpp"
#include "tests/support/build_paths.hpp"
#include "tests/support/temp_dir.hpp"
#include "tests/support/tmux_session.hpp"

namespace {

class ExecOnLine : public ::testing::Test {
 protected:
  void SetUp() override {
    if (!tmux_available()) GTEST_SKIP() << "tmux is not installed";
    ASSERT_TRUE(pty_.ok());
  }
  std::unique_ptr<TmuxSession> start(const std::string& options) {
    auto t = std::make_unique<TmuxSession>(
        "cd " + dir_.path() + " && " + build_dir() + "/larkpin --size=80x25 " + options + " " +
        pty_.port_name() + ":115200,N,8,1; echo rc=$? > rc; echo ENDED; sleep 600");
    return t;
  }
  // Alt-O and the command typed into its prompt.
  static void run_key(TmuxSession& t, const std::string& command) {
    t.keys("M-o");
    ASSERT_TRUE(t.wait_for_text("Command:")) << t.screen();
    t.text(command);
    t.keys("Enter");
    ASSERT_TRUE(t.wait_for_text("Running: " + command + " (Esc ends it)")) << t.screen();
  }
  PtyPair pty_;
  TempDir dir_;
};

TEST_F(ExecOnLine, TheStartCommandTalksOnThePortAndItsEndIsShown) {
  auto t = start(
      "--exec='printf \"hello from exec\\r\\n\"; echo on-stderr >&2; "
      "head -c 5 > got; exit 3'");
  EXPECT_NE(pty_.receive(10000, 17).find("hello from exec"), std::string::npos);
  ASSERT_TRUE(t->wait_for_text("on-stderr")) << t->screen();
  // What the device sends goes to the command, not to the screen.
  ASSERT_TRUE(pty_.send("12345"));
  ASSERT_TRUE(t->wait_for_text("Command ended: exit status 3")) << t->screen();
  EXPECT_EQ(dir_.read("got"), "12345");
  EXPECT_EQ(t->screen().find("12345"), std::string::npos) << t->screen();
  // The terminal has the port again: keys go out, what comes is shown.
  t->text("k");
  EXPECT_EQ(pty_.receive(5000, 1), "k");
  ASSERT_TRUE(pty_.send("after the command\r\n"));
  ASSERT_TRUE(t->wait_for_text("after the command")) << t->screen();
}

TEST_F(ExecOnLine, EscEndsAHungCommandAndKillsOneThatIgnoresSigterm) {
  struct Case {
    std::string command;
    std::string ending;
  } cases[] = {{"sleep 600", "Command stopped: killed by signal 15 (Terminated)"},
               {"trap '' TERM; sleep 600", "Command stopped: killed by signal 9 (Killed)"}};
  auto t = start("");
  ASSERT_TRUE(t->wait_for_text("Alt-X will end this program")) << t->screen();
  for (const Case& c : cases) {
    SCOPED_TRACE(c.command);
    run_key(*t, c.command);
    // The keys stay off the port while it runs.
    t->text("x");
    t->keys("Escape");
    ASSERT_TRUE(t->wait_for_text(c.ending)) << t->screen();
    EXPECT_EQ(pty_.receive(300, 1), "");
  }
}

TEST_F(ExecOnLine, FilesGoToLrzszAndGkermitOnTheFarSide) {
  struct Case {
    std::vector<std::string> far;  // the receiver, on the far side
    std::string near;              // the sender, Larkpin's command
  } cases[] = {{{"timeout", "90", "rz", "-b", "-y"}, "sz -b data.bin"},
               {{"timeout", "90", "gkermit", "-r"}, "gkermit -s data.bin"}};
  std::string data;
  for (int i = 0; i < 20000; ++i) data.push_back(static_cast<char>((i * 7919) >> 3));
  dir_.write("data.bin", data);
  // The far side's rz announces itself: Larkpin's own ZModem must not answer.
  auto t = start("--no-zmodem-auto");
  ASSERT_TRUE(t->wait_for_text("Alt-X will end this program")) << t->screen();
  for (const Case& c : cases) {
    SCOPED_TRACE(c.near);
    TempDir far_dir;
    int far_rc = -1;
    std::thread far([&] { far_rc = run_on_descriptor(c.far, pty_.master(), far_dir.path()); });
    run_key(*t, c.near);
    const bool ended = t->wait_for_text("Command ended: exit status 0", 60000);
    if (!ended) pty_.close_master();  // the far side's receiver then ends too
    far.join();
    ASSERT_TRUE(ended) << t->screen();
    EXPECT_EQ(far_rc, 0);
    EXPECT_EQ(far_dir.read("data.bin"), data);
    pty_.receive(300, 1 << 20);
  }
}

}  // namespace
