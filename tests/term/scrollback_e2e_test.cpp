// The scrollback view end to end: Larkpin in tmux on one side of a pseudo-terminal
// pair, the test sending numbered lines from the other.
#include <gtest/gtest.h>

#include <cstdio>
#include <memory>
#include <string>

#include "platform/testing/pty_pair.hpp"
#include "tests/support/build_paths.hpp"
#include "tests/support/scene_text.hpp"
#include "tests/support/temp_dir.hpp"
#include "tests/support/tmux_session.hpp"

namespace {

std::string numbered(const char* word, int from, int to) {
  std::string s;
  char line[32];
  for (int i = from; i <= to; ++i) {
    std::snprintf(line, sizeof line, "%s %03d\r\n", word, i);
    s += line;
  }
  return s;
}

bool starts(const std::string& s, const std::string& prefix) {
  return s.compare(0, prefix.size(), prefix) == 0;
}

TEST(ScrollbackSession, PagesSearchesAndLeavesWithNothingLost) {
  if (!tmux_available()) GTEST_SKIP() << "tmux is not installed";
  PtyPair pty;
  ASSERT_TRUE(pty.ok());
  TempDir dir;
  TmuxSession t("cd " + dir.path() + " && " + build_dir() + "/larkpin --size=80x25 " +
                pty.port_name() + ":9600,N,8,1 cap.log; echo ENDED; sleep 600");
  ASSERT_TRUE(t.wait_for_text("Alt-X will end this program")) << t.screen();
  const std::string before = numbered("line", 1, 200);
  ASSERT_TRUE(pty.send(before));
  ASSERT_TRUE(t.wait_for_text("line 200"));

  t.keys("M-b");
  ASSERT_TRUE(t.wait_for_text("[0/")) << t.screen();
  t.keys("PPage");
  ASSERT_TRUE(t.wait_for([](const std::string& s) {
    return starts(screen_row(s, 0), "line 153") && starts(screen_row(s, 24), "line 177");
  })) << t.screen();

  t.text("/line 042");
  t.keys("Enter");
  ASSERT_TRUE(t.wait_for([](const std::string& s) { return screen_row(s, 12) == "line 042"; }))
      << t.screen();

  const std::string during = numbered("more", 1, 50);
  ASSERT_TRUE(pty.send(during));
  ASSERT_TRUE(t.wait_for_text("new data below")) << t.screen();
  EXPECT_EQ(screen_row(t.screen(), 12), "line 042");  // the view stays put
  EXPECT_EQ(t.screen().find("more"), std::string::npos);

  t.keys("Escape");
  ASSERT_TRUE(t.wait_for([](const std::string& s) {
    return starts(screen_row(s, 0), "more 027") && starts(screen_row(s, 23), "more 050") &&
           s.find("new data below") == std::string::npos;
  })) << t.screen();

  t.keys("S-PPage");  // opens a page up at once
  ASSERT_TRUE(t.wait_for([](const std::string& s) {
    return starts(screen_row(s, 0), "more 003") && s.find("[24/") != std::string::npos;
  })) << t.screen();
  t.keys("q");
  ASSERT_TRUE(
      t.wait_for([](const std::string& s) { return starts(screen_row(s, 0), "more 027"); }));
  EXPECT_EQ(pty.receive(300, 16), "");  // the keys of the view went nowhere

  t.keys("M-x");
  ASSERT_TRUE(t.wait_for_text("Exit Larkpin? Yes"));
  t.keys("Enter");
  ASSERT_TRUE(t.wait_for_text("ENDED"));
  EXPECT_EQ(dir.read("cap.log"), before + during);
}

// In an 80 x 24 terminal, which shows the screen's rows 1 to 24 with the cursor on
// the last: the view's position, its question and its notice are all in sight.
TEST(ScrollbackSession, OnTwentyFourRowsItsPositionQuestionAndNoticeAreShown) {
  if (!tmux_available()) GTEST_SKIP() << "tmux is not installed";
  PtyPair pty;
  ASSERT_TRUE(pty.ok());
  TempDir dir;
  TmuxSession t("cd " + dir.path() + " && " + build_dir() + "/larkpin --size=80x25 " +
                    pty.port_name() + ":9600,N,8,1; echo ENDED; sleep 600",
                80, 24);
  ASSERT_TRUE(t.wait_for_text("Alt-X will end this program")) << t.screen();
  ASSERT_TRUE(pty.send(numbered("line", 1, 200) + "prompt$"));
  ASSERT_TRUE(t.wait_for_text("prompt$")) << t.screen();

  t.keys("M-b");
  ASSERT_TRUE(t.wait_for([](const std::string& s) {
    return starts(screen_row(s, 0), "line 178") &&
           screen_row(s, 0).find("[0/") != std::string::npos && bare_row(s, 23) == "prompt$";
  })) << t.screen();
  t.keys("PPage");  // the 24 rows shown less one
  ASSERT_TRUE(t.wait_for([](const std::string& s) {
    return starts(screen_row(s, 0), "line 155") &&
           screen_row(s, 0).find("[22/") != std::string::npos && bare_row(s, 23) == "line 178";
  })) << t.screen();

  t.keys("/");
  ASSERT_TRUE(t.wait_for([](const std::string& s) { return bare_row(s, 23) == "/"; }))
      << t.screen();
  int col = 0, cursor_row = 0;
  t.cursor(&col, &cursor_row);
  EXPECT_EQ(cursor_row, 23);
  EXPECT_EQ(col, 1);
  t.text("line 042");
  t.keys("Enter");
  ASSERT_TRUE(t.wait_for([](const std::string& s) { return bare_row(s, 12) == "line 042"; }))
      << t.screen();

  ASSERT_TRUE(pty.send("\r\nmore"));
  ASSERT_TRUE(t.wait_for([](const std::string& s) {
    return screen_row(s, 23).find("new data below") != std::string::npos;
  })) << t.screen();
  EXPECT_EQ(bare_row(t.screen(), 12), "line 042");  // the view stays put

  t.keys("Escape");  // the live screen, its newest line in sight
  ASSERT_TRUE(t.wait_for([](const std::string& s) {
    return bare_row(s, 23) == "more" && s.find("new data below") == std::string::npos;
  })) << t.screen();
  EXPECT_EQ(pty.receive(300, 16), "");  // the keys of the view went nowhere

  t.keys("M-x");
  ASSERT_TRUE(t.wait_for_text("Exit Larkpin? Yes"));
  t.keys("Enter");
  EXPECT_TRUE(t.wait_for_text("ENDED")) << t.screen();
}

}  // namespace
