// Larkpin end to end in tmux: the status line below the 25 rows, the Alt-H
// window, a terminal it cannot draw on, and start-up failures after the console
// opened, which must be seen once the terminal is given back.
#include <gtest/gtest.h>

#include <sstream>
#include <string>

#include "platform/testing/pty_pair.hpp"
#include "tests/support/build_paths.hpp"
#include "tests/support/temp_dir.hpp"
#include "tests/support/tmux_session.hpp"

namespace {

// Runs the built program in tmux with one end of a pseudo-terminal pair as its port, and judges it
// by the screen text, by what reaches the other end and by the files the shell leaves behind. A
// test starts a session, waits for a text that proves the program is ready, then sends keys or
// resizes. The waits matter, because program, tmux and test run side by side: a check made too
// early would look at an old screen.
std::string row(const std::string& screen, int n) {
  std::istringstream in(screen);
  std::string line;
  // Counts from 0, so n = 25 reads 26 lines and leaves the last of them, the row just below the 25
  // of the terminal.
  for (int i = 0; i <= n && std::getline(in, line); ++i) {
  }
  return line;
}

class ScreenExtras : public ::testing::Test {
 protected:
  void SetUp() override {
    if (!tmux_available()) GTEST_SKIP() << "tmux is not installed";
    ASSERT_TRUE(pty_.ok());
  }
  // Larkpin in tmux on the pty with env in front of it; the shell notes its exit
  // code and the terminal's modes before and after.
  std::unique_ptr<TmuxSession> start(const std::string& env, int rows,
                                     const std::string& extra = " cap.log") {
    // The order of the shell's steps counts: rc must be noted first, as a later command would
    // replace $?, and ENDED comes after both files, so whoever sees it can read them. The sleep
    // keeps the session open for a look at the screen.
    return std::make_unique<TmuxSession>("cd " + dir_.path() + " && stty -g > before && env " +
                                             env + " " + build_dir() + "/larkpin " +
                                             pty_.port_name() + ":9600,N,8,1" + extra +
                                             "; echo rc=$? > rc; stty -g > after; echo ENDED; "
                                             "sleep 600",
                                         80, rows);
  }
  void end(TmuxSession& t) {
    t.keys("M-x");
    ASSERT_TRUE(t.wait_for_text("Exit to OS/2? Yes"));
    t.keys("Enter");
    ASSERT_TRUE(t.wait_for_text("ENDED"));
    EXPECT_EQ(dir_.read("rc"), "rc=0\n");
  }
  PtyPair pty_;
  TempDir dir_;
};

TEST_F(ScreenExtras, TheStatusLineIsShownOnlyWhenARowIsToSpare) {
  auto t = start("", 25);
  // Without this wait the next check would pass on a screen still empty.
  ASSERT_TRUE(t->wait_for_text("Alt-X will end this program"));
  EXPECT_EQ(t->screen().find("Alt-H help"), std::string::npos) << t->screen();
  t->resize(80, 27);
  const std::string status = " " + pty_.slave_path() + " 9600 8N1 | Capture: cap.log | Alt-H help";
  ASSERT_TRUE(t->wait_for_text(status)) << t->screen();
  EXPECT_EQ(row(t->screen(), 25).substr(0, status.size()), status);
  t->resize(80, 25);
  // Polled, since the redraw follows the resize at some later moment.
  ASSERT_TRUE(t->wait_for([](const std::string& s) {
    return s.find("Alt-H help") == std::string::npos;
  })) << t->screen();
  end(*t);
}

TEST_F(ScreenExtras, AltHListsTheKeysAndAnyKeyClosesItUnsent) {
  auto t = start("", 26);
  ASSERT_TRUE(t->wait_for_text("Alt-X will end this program"));
  t->keys("M-h");
  ASSERT_TRUE(t->wait_for_text("Press any key to close")) << t->screen();
  const std::string s = t->screen();
  // The help's line has two spaces after Alt-H, so the status line's "Alt-H help" cannot stand in
  // for it.
  for (const char* line :
       {"Larkpin keys", "Alt-X  end the program", "Alt-D  dial a number", "PgDn   receive a file",
        "Alt-S  edit the modem settings", "PgUp   send files (X/Y/ZModem)",
        "Alt-B  look back (also Shift-PgUp)", "Alt-H  this help"})
    EXPECT_NE(s.find(line), std::string::npos) << line << "\n" << s;
  t->text("q");
  ASSERT_TRUE(t->wait_for(
      [](const std::string& s) { return s.find("Larkpin keys") == std::string::npos; }));
  EXPECT_NE(t->screen().find("Alt-X will end this program"), std::string::npos);  // restored
  EXPECT_EQ(pty_.receive(500, 1), "");  // the closing key is not sent
  // The counter-check: k arrives, so the silence after q was not that of a dead line.
  t->text("k");
  EXPECT_EQ(pty_.receive(5000, 1), "k");
  end(*t);
}

TEST_F(ScreenExtras, StartUpFailuresAfterTheConsoleAreSeenOnTheUsersTerminal) {
  // The preloaded library is told by the variables which start-up step to fail, as the messages in
  // the table show: thread 2 is the receive thread, 3 the reply thread. AddressSanitizer objects
  // to a library loaded ahead of its runtime unless the link order check is off.
  const std::string shim = "LD_PRELOAD=" + build_dir() +
                           "/liblarkpin_failstart.so ASAN_OPTIONS=verify_asan_link_order=0 ";
  struct Case {
    const char* what;
    std::string env;
    const char* message;
    const char* rc;
  } cases[] = {
      {"no cursor addressing", "TERM=dumb",
       "Larkpin cannot use this terminal (is TERM set to a known type?)", "rc=1\n"},
      {"console thread", shim + "LARKPIN_FAIL_THREAD=1", "Larkpin cannot start its console thread",
       "rc=1\n"},
      {"receive thread", shim + "LARKPIN_FAIL_THREAD=2", "Can't create COM receive thread",
       "rc=1\n"},
      {"reply thread", shim + "LARKPIN_FAIL_THREAD=3", "Can't create COM reply thread", "rc=1\n"},
      {"keyboard thread", shim + "LARKPIN_FAIL_THREAD=4", "Can't create COM transmit thread",
       "rc=1\n"},
      {"stacks", shim + "LARKPIN_FAIL_STACKS=1", "Unable to allocate stacks", "rc=2\n"},
  };
  for (const auto& c : cases) {
    auto t = start(c.env, 25, "");
    ASSERT_TRUE(t->wait_for_text("ENDED")) << c.what << "\n" << t->screen();
    const std::string s = t->screen();
    EXPECT_NE(s.find("Larkpin version 1.5beta"), std::string::npos) << c.what << "\n" << s;
    EXPECT_NE(s.find(c.message), std::string::npos) << c.what << "\n" << s;
    EXPECT_EQ(dir_.read("rc"), c.rc) << c.what;
    // stty -g prints the terminal's modes in one line, so equal files mean that the failed start
    // undid its changes to them.
    EXPECT_EQ(dir_.read("after"), dir_.read("before")) << c.what;
  }
}

}  // namespace
