// Larkpin end to end in tmux: the status line below the 25 rows, the Alt-H
// window, a terminal it cannot draw on, and start-up failures after the console
// opened, which must be seen once the terminal is given back.
#include <gtest/gtest.h>

#include <chrono>
#include <string>
#include <thread>

#include "platform/testing/pty_pair.hpp"
#include "tests/support/build_paths.hpp"
#include "tests/support/scene_text.hpp"
#include "tests/support/temp_dir.hpp"
#include "tests/support/tmux_session.hpp"

namespace {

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
    return std::make_unique<TmuxSession>("cd " + dir_.path() + " && stty -g > before && env " +
                                             env + " " + build_dir() + "/larkpin --size=80x25 " +
                                             pty_.port_name() + ":9600,N,8,1" + extra +
                                             "; echo rc=$? > rc; stty -g > after; echo ENDED; "
                                             "sleep 600",
                                         80, rows);
  }
  void end(TmuxSession& t) {
    t.keys("M-x");
    ASSERT_TRUE(t.wait_for_text("Exit Larkpin? Yes"));
    t.keys("Enter");
    ASSERT_TRUE(t.wait_for_text("ENDED"));
    EXPECT_EQ(dir_.read("rc"), "rc=0\n");
  }
  PtyPair pty_;
  TempDir dir_;
};

TEST_F(ScreenExtras, TheStatusLineIsShownOnlyWhenARowIsToSpare) {
  auto t = start("", 25);
  ASSERT_TRUE(t->wait_for_text("Alt-X will end this program"));
  EXPECT_EQ(t->screen().find("Alt-H help"), std::string::npos) << t->screen();
  t->resize(80, 27);
  const std::string status = " " + pty_.slave_path() + " 9600 8N1 | Capture: cap.log | Alt-H help";
  ASSERT_TRUE(t->wait_for_text(status)) << t->screen();
  EXPECT_EQ(screen_row(t->screen(), 25).substr(0, status.size()), status);
  t->resize(80, 25);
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
  for (const char* line :
       {"Larkpin keys", "Alt-X  end the program", "Alt-D  dial a number", "PgDn   receive a file",
        "Alt-S  edit the modem settings", "PgUp   send files (X/Y/Z, Kermit)",
        "Alt-B  look back (also Shift-PgUp)", "Alt-H  this help"})
    EXPECT_NE(s.find(line), std::string::npos) << line << "\n" << s;
  t->text("q");
  ASSERT_TRUE(t->wait_for(
      [](const std::string& s) { return s.find("Larkpin keys") == std::string::npos; }));
  EXPECT_NE(t->screen().find("Alt-X will end this program"), std::string::npos);  // restored
  EXPECT_EQ(pty_.receive(500, 1), "");  // the closing key is not sent
  t->text("k");
  EXPECT_EQ(pty_.receive(5000, 1), "k");
  end(*t);
}

TEST_F(ScreenExtras, StartUpFailuresAfterTheConsoleAreSeenOnTheUsersTerminal) {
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
      {"key sender thread", shim + "LARKPIN_FAIL_THREAD=5", "Can't create COM key sender thread",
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
    EXPECT_EQ(dir_.read("after"), dir_.read("before")) << c.what;
  }
}

// The terminal's last cell carries a mark that keeps ncurses from comparing the
// blank bottom rows before every refresh: what the host writes there, and rows
// it clears below a line, must still be drawn as it left them, and nothing of
// the mark may show.
TEST_F(ScreenExtras, TheLastCellAndClearedBottomRowsAreDrawnAsTheHostLeftThem) {
  struct Size {
    int cols, rows;
  } sizes[] = {{80, 25}, {100, 30}};
  for (const auto& z : sizes) {
    const std::string name = std::to_string(z.cols) + "x" + std::to_string(z.rows);
    auto t = start("", 25, "");
    t->resize(z.cols, z.rows);
    ASSERT_TRUE(t->wait_for_text("Alt-X will end this program")) << name;
    std::string fill = "\x1b[2J\x1b[H";
    for (int r = 1; r <= 24; ++r) fill += "row " + std::to_string(r) + " of text\r\n";
    fill += "bottom\x1b[25;80HZ";
    ASSERT_TRUE(pty_.send(fill));
    const auto last_row_is = [](const std::string& text) {
      return [text](const std::string& s) { return bare_row(s, 24) == text; };
    };
    ASSERT_TRUE(t->wait_for(last_row_is("bottom" + std::string(73, ' ') + "Z")))
        << name + "\n" + t->screen();
    ASSERT_TRUE(pty_.send("\x1b[10;1H\x1b[J"));
    ASSERT_TRUE(t->wait_for([](const std::string& s) {
      for (int r = 9; r < 25; ++r)
        if (!bare_row(s, r).empty()) return false;
      return bare_row(s, 8) == "row 9 of text";
    })) << name + "\n" + t->screen();
    ASSERT_TRUE(pty_.send("\x1b[25;80HY"));
    ASSERT_TRUE(t->wait_for(last_row_is(std::string(79, ' ') + "Y"))) << name + "\n" + t->screen();
    const std::string drawn = t->screen(true);
    EXPECT_EQ(bare_row(drawn, 24), std::string(79, ' ') + "Y") << name;
    // The row below the status line begins with the status line's reverse video
    // ended; nothing on it may set an attribute of its own.
    std::string sets;
    const std::string last = screen_row(drawn, z.rows - 1);
    for (std::size_t at = last.find("\x1b["); at != std::string::npos;
         at = last.find("\x1b[", at + 1)) {
      const std::string code = last.substr(at + 2, last.find('m', at) - at - 2);
      if (code != "0" && code != "39" && code != "49") sets += code + " ";
    }
    EXPECT_EQ(sets, "") << name;
    end(*t);
  }
}

// A typed key's echo on an idle line goes to the terminal before ncurses works
// it out, and ncurses is then brought to the same state: echoes, and the changes
// around them that take the ordinary way (a colour, a move back, the last
// column, a new line), must leave the screen and the cursor as the host left them.
TEST_F(ScreenExtras, EchoesOnAnIdleLineLeaveTheScreenAsTheHostLeftIt) {
  struct Size {
    int cols, rows;
  } sizes[] = {{80, 25}, {100, 30}};
  const char* pieces[] = {
      "\x1b[2J\x1b[H", "a", "b", "c",    "\x1b[31mX", "Y", "\x1b[0m", "d", "\b", "D",
      "\x1b[1;79H",    "p", "q", "\r\n", "e",         "f"};
  for (const auto& z : sizes) {
    const std::string name = std::to_string(z.cols) + "x" + std::to_string(z.rows);
    auto t = start("", 25, "");
    t->resize(z.cols, z.rows);
    ASSERT_TRUE(t->wait_for_text("Alt-X will end this program")) << name;
    for (const char* piece : pieces) {
      ASSERT_TRUE(pty_.send(piece));
      std::this_thread::sleep_for(std::chrono::milliseconds(40));  // each finds the line idle
    }
    const std::string first = "abcXYD" + std::string(72, ' ') + "pq";
    ASSERT_TRUE(t->wait_for([&](const std::string& s) {
      return bare_row(s, 0) == first && bare_row(s, 1) == "ef";
    })) << name + "\n" + t->screen();
    int col = -1, row_at = -1;
    t->cursor(&col, &row_at);
    EXPECT_EQ(col, 2) << name;
    EXPECT_EQ(row_at, 1) << name;
    const std::string drawn = screen_row(t->screen(true), 0);
    // Red comes on after "abc" and goes off after "XY", before "D".
    const std::size_t red = drawn.find("\x1b[31m"), xy = drawn.find("XY"),
                      plain = drawn.find("\x1b[39m"), d = drawn.find('D');
    EXPECT_TRUE(drawn.find("abc") < red && red < xy && xy < plain && plain < d)
        << name << ": " << drawn;
    end(*t);
  }
}

}  // namespace
