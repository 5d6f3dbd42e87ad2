// Larkpin end to end in tmux: the bytes each kind of key sends to the far side
// of a pty pair, the keypad, the command prefix, and a terminal of 24 rows.
#include <gtest/gtest.h>

#include <memory>
#include <string>

#include "platform/testing/pty_pair.hpp"
#include "tests/support/build_paths.hpp"
#include "tests/support/temp_dir.hpp"
#include "tests/support/tmux_session.hpp"

namespace {

class XtermKeys : public ::testing::Test {
 protected:
  void SetUp() override {
    if (!tmux_available()) GTEST_SKIP() << "tmux is not installed";
    ASSERT_TRUE(pty_.ok());
  }
  std::unique_ptr<TmuxSession> start(const std::string& options, int rows = 25) {
    auto t = std::make_unique<TmuxSession>(
        "cd " + dir_.path() + " && " + build_dir() + "/larkpin --size=80x25 " + options + " " +
            pty_.port_name() + ":9600,N,8,1; echo ENDED; sleep 600",
        80, rows);
    // The start line names the keys that end the program in the mode in force.
    const bool prefix = options.find("--command-key") != std::string::npos;
    EXPECT_TRUE(
        t->wait_for_text(prefix ? "Ctrl-A X will end this program" : "Alt-X will end this program"))
        << t->screen();
    return t;
  }
  // The bytes that reach the far side once a key is typed (tmux key names).
  std::string sent_by(TmuxSession& t, const std::string& keys, std::size_t n) {
    t.keys(keys);
    std::string got;
    for (int i = 0; i < 20 && got.size() < n; ++i) got += pty_.receive(1000, n - got.size());
    return got;
  }
  PtyPair pty_;
  TempDir dir_;
};

TEST_F(XtermKeys, EachKindOfKeyReachesTheHost) {
  auto t = start("--utf8");
  struct Case {
    const char* keys;
    std::string sent;
  } cases[] = {
      {"BTab", "\x1b[Z"},
      {"C-Left", "\x1b[1;5D"},
      {"S-Up", "\x1b[1;2A"},
      {"M-Right", "\x1b[1;3C"},
      {"C-End", "\x1b[1;5F"},
      {"C-DC", "\x1b[3;5~"},
      {"S-F5", "\x1b[15;2~"},
      {"C-F1", "\x1b[1;5P"},
      {"C-NPage", "\x1b[6;5~"},
      // Larkpin's own terminal is in application cursor mode (ESC O D); the host
      // has not asked for it and gets the normal form.
      {"Left", "\x1b[D"},
      {"KP3", "3"},
      {"KP*", "*"},
      {"KPEnter", "\r"},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(sent_by(*t, c.keys, c.sent.size()), c.sent) << c.keys;
  }
  t->text("\u20ac");
  std::string euro;
  for (int i = 0; i < 20 && euro.size() < 3; ++i) euro += pty_.receive(1000, 3 - euro.size());
  EXPECT_EQ(euro, "\xe2\x82\xac");
  // The host asks for application keypad mode: the keypad sends SS3 and a letter.
  pty_.send("\x1b=keypad\r\n");
  ASSERT_TRUE(t->wait_for_text("keypad"));
  EXPECT_EQ(sent_by(*t, "KP3", 3), "\x1bOs");
  EXPECT_EQ(sent_by(*t, "KPEnter", 3), "\x1bOM");
  pty_.send("\x1b>numeric\r\n");
  ASSERT_TRUE(t->wait_for_text("numeric"));
  EXPECT_EQ(sent_by(*t, "KP7", 1), "7");
  // Keypad Enter confirms the exit prompt.
  t->keys("M-x");
  ASSERT_TRUE(t->wait_for_text("Exit Larkpin? Yes"));
  t->keys("KPEnter");
  EXPECT_TRUE(t->wait_for_text("ENDED")) << t->screen();
}

TEST_F(XtermKeys, UnderTheCommandPrefixEveryOtherKeyIsTheHosts) {
  auto t = start("--command-key=C-a", 26);
  // The status line names the prefix, and asks for the letter after it.
  ASSERT_TRUE(t->wait_for_text("| Ctrl-A H help")) << t->screen();
  t->keys("C-a");
  ASSERT_TRUE(t->wait_for_text("| Ctrl-A: which command?")) << t->screen();
  t->keys("q");  // no command: dropped
  ASSERT_TRUE(t->wait_for_text("| Ctrl-A H help")) << t->screen();
  EXPECT_EQ(sent_by(*t, "NPage", 4), "\x1b[6~");
  EXPECT_EQ(sent_by(*t, "PPage", 4), "\x1b[5~");
  EXPECT_EQ(sent_by(*t, "M-b", 2),
            "\x1b"
            "b");
  EXPECT_EQ(sent_by(*t, "M-.", 2), "\x1b.");
  EXPECT_EQ(sent_by(*t, "C-a C-a", 1), "\x01");
  t->keys("C-a h");
  ASSERT_TRUE(t->wait_for_text("Ctrl-A twice sends Ctrl-A")) << t->screen();
  EXPECT_NE(t->screen().find("Ctrl-A X end the program"), std::string::npos) << t->screen();
  t->keys("Space");
  ASSERT_TRUE(t->wait_for(
      [](const std::string& s) { return s.find("Larkpin keys") == std::string::npos; }));
  t->keys("C-a x");
  ASSERT_TRUE(t->wait_for_text("Exit Larkpin? Yes")) << t->screen();
  t->keys("Enter");
  EXPECT_TRUE(t->wait_for_text("ENDED")) << t->screen();
  EXPECT_EQ(pty_.receive(300, 1), "");  // none of the commands' keys went out
}

// On 24 rows the view follows the cursor, so the newest line is always in sight,
// and moves to a window wherever it opens.
TEST_F(XtermKeys, TwentyFourRowsShowTheNewestLineAndEveryWindowWhole) {
  auto t = start("", 24);
  EXPECT_EQ(t->screen().find("needs at least 80x24"), std::string::npos) << t->screen();
  std::string lines;
  for (int i = 1; i <= 200; ++i) lines += "line " + std::to_string(i) + "\r\n";
  lines += "prompt$ ";
  pty_.send(lines);
  ASSERT_TRUE(t->wait_for_text("prompt$")) << t->screen();
  const std::string s = t->screen();
  EXPECT_NE(s.find("line 200"), std::string::npos) << s;
  EXPECT_NE(s.find("line 178"), std::string::npos) << s;  // 23 lines above the prompt
  int col = 0, row = 0;
  t->cursor(&col, &row);
  EXPECT_EQ(row, 23);
  EXPECT_EQ(col, 8);
  // The settings form, the screen's full height elsewhere, fits in the 24 rows:
  // its top border and its last field both shown.
  t->keys("M-s");
  ASSERT_TRUE(t->wait_for_text("\u2557")) << t->screen();  // the top right corner
  ASSERT_TRUE(t->wait_for_text("\u255d")) << t->screen();  // the bottom right corner
  t->keys("Escape");
  ASSERT_TRUE(t->wait_for_text("prompt$")) << t->screen();
  ASSERT_TRUE(t->wait_for([](const std::string& s) {
    return s.find("\u2557") == std::string::npos;
  })) << t->screen();
  t->keys("M-x");
  ASSERT_TRUE(t->wait_for_text("Exit Larkpin? Yes")) << t->screen();
  t->keys("Enter");
  EXPECT_TRUE(t->wait_for_text("ENDED")) << t->screen();
}

}  // namespace
