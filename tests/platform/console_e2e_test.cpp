// The terminal console end to end: a known screen drawn inside tmux, keys typed
// through tmux decoded, the user's terminal given back after a normal end and
// after SIGTERM.
#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <sstream>
#include <string>

#include "platform/console.hpp"
#include "platform/fake/fake_backend.hpp"
#include "term/cp437.hpp"
#include "tests/support/build_paths.hpp"
#include "tests/support/temp_dir.hpp"
#include "tests/support/tmux_session.hpp"

namespace {

std::string demo() {
  return build_dir() + "/console_demo";
}

std::string read_file(const std::string& path) {
  std::ifstream f(path);
  std::stringstream s;
  s << f.rdbuf();
  return s.str();
}

// Feeds a capture-pane -e dump into a screen model, to read colours as PC
// attributes.
void load_capture(const std::string& dump) {
  std::string tty;
  for (std::size_t i = 0; i < dump.size(); ++i) {
    const auto c = static_cast<unsigned char>(dump[i]);
    if (c == '\n') {
      tty += "\x1b[0m\r\n";
    } else if (c >= 0xC0) {
      // One UTF-8 character: one cell, as its code page 437 byte.
      const std::size_t len = c >= 0xF0 ? 4 : c >= 0xE0 ? 3 : 2;
      char32_t u = c & (0x7F >> len);
      for (std::size_t k = 1; k < len && i + 1 < dump.size(); ++k)
        u = (u << 6) | (static_cast<unsigned char>(dump[++i]) & 0x3F);
      const int pc = unicode_to_cp437(u);
      tty += static_cast<char>(pc < 0 ? '?' : pc);
    } else {
      tty += static_cast<char>(c);
    }
  }
  console_tty("\x1b[2J");
  // The last line feed would scroll a full screen: leave it out.
  if (tty.size() >= 6) tty.resize(tty.size() - 2);
  console_tty(tty);
}

class ConsoleEndToEnd : public ::testing::Test {
 protected:
  void SetUp() override {
    if (!tmux_available()) GTEST_SKIP() << "tmux is not installed";
    dir_ = temp_.path();
  }
  // A shell line that records the terminal's modes around the demo.
  std::string wrapped() const {
    return "stty -g > " + dir_ + "/before; echo MAIN-SCREEN; sh -c 'echo $$ > " + dir_ +
           "/pid; exec " + demo() + "'; echo rc=$? > " + dir_ + "/rc; stty -g > " + dir_ +
           "/after; echo AFTER; sleep 600";
  }
  TempDir temp_;  // a directory of this test's own, removed after it
  std::string dir_;
};

TEST_F(ConsoleEndToEnd, DrawsBoxesColoursAndCursor) {
  TmuxSession t(demo());
  ASSERT_TRUE(t.wait_for_text("Hello"));
  const std::string s = t.screen();
  EXPECT_NE(s.find("console demo starting"), std::string::npos);  // printed before open
  EXPECT_NE(s.find("╔════"), std::string::npos);
  EXPECT_NE(s.find("╚════"), std::string::npos);
  EXPECT_NE(s.find("green plain ░▒▓█ ♥ étΘ"), std::string::npos);
  int col, row;
  t.cursor(&col, &row);
  EXPECT_EQ(col, 5);
  EXPECT_EQ(row, 10);

  FakePlatform p;
  load_capture(t.screen(true));
  EXPECT_EQ(screen_attr(2, 10), 0x1E);  // yellow on blue box
  EXPECT_EQ(screen_attr(4, 12), 0x4F);  // bright white on red
  EXPECT_EQ(screen_attr(8, 0), 0x02);   // green from the received ANSI text
  EXPECT_EQ(screen_attr(8, 7), 0x07);   // the default, drawn in the terminal's colours
  EXPECT_EQ(screen_char(2, 10), 0xC9);  // the glyph came back as itself
}

TEST_F(ConsoleEndToEnd, KeysArriveAsPcKeys) {
  TmuxSession t(demo());
  ASSERT_TRUE(t.wait_for_text("Hello"));
  struct Case {
    const char* keys;
    bool literal;
    const char* shown;
  } cases[] = {
      {"M-x", false, "key 00 2D"},    {"M-d", false, "key 00 20"},  {"Up", false, "key E0 48"},
      {"NPage", false, "key E0 51"},  {"Home", false, "key E0 47"}, {"C-End", false, "key E0 75"},
      {"Escape", false, "key 1B 01"}, {"F1", false, "key 00 3B"},   {"F10", false, "key 00 44"},
      {"BSpace", false, "key 08 0E"}, {"C-c", false, "key 03 2E"},  {"Enter", false, "key 0D 1C"},
      {"C-h", false, "key 08 23"},    {"é", true, "key 82 00"},     {"A", true, "key 41 1E"},
  };
  for (const auto& c : cases) {
    if (c.literal)
      t.text(c.keys);
    else
      t.keys(c.keys);
    EXPECT_TRUE(t.wait_for_text(c.shown, 5000)) << c.keys;
    t.text("z");  // a marker between cases
    ASSERT_TRUE(t.wait_for_text("key 7A 2C", 5000));
  }
  EXPECT_TRUE(t.alive());  // Ctrl-C went to the program as a key
}

TEST_F(ConsoleEndToEnd, TerminalComesBackAfterANormalEnd) {
  TmuxSession t(wrapped());
  ASSERT_TRUE(t.wait_for_text("Hello"));
  EXPECT_EQ(t.screen().find("MAIN-SCREEN"), std::string::npos);  // alternate screen
  t.text("q");
  ASSERT_TRUE(t.wait_for_text("AFTER"));
  EXPECT_EQ(read_file(dir_ + "/rc"), "rc=0\n");
  EXPECT_EQ(read_file(dir_ + "/after"), read_file(dir_ + "/before"));
  const std::string s = t.screen();
  EXPECT_NE(s.find("MAIN-SCREEN"), std::string::npos);
  EXPECT_EQ(s.find("Hello"), std::string::npos);
}

TEST_F(ConsoleEndToEnd, TerminalComesBackAfterSigterm) {
  TmuxSession t(wrapped());
  ASSERT_TRUE(t.wait_for_text("Hello"));
  const std::string pid = read_file(dir_ + "/pid");
  ASSERT_FALSE(pid.empty());
  ASSERT_EQ(std::system(("kill -TERM " + pid).c_str()), 0);
  ASSERT_TRUE(t.wait_for_text("AFTER"));
  EXPECT_EQ(read_file(dir_ + "/rc"), "rc=143\n");
  EXPECT_EQ(read_file(dir_ + "/after"), read_file(dir_ + "/before"));
  EXPECT_NE(t.screen().find("MAIN-SCREEN"), std::string::npos);
}

TEST_F(ConsoleEndToEnd, SmallTerminalShowsANoticeAndResizingIsFollowed) {
  TmuxSession t(demo(), 60, 20);
  // What fits is shown with the notice; the first draw may come before the text.
  ASSERT_TRUE(t.wait_for([](const std::string& s) {
    return s.find("Larkpin needs at least 80x24; this terminal is 60x20") != std::string::npos &&
           s.find("Hello") != std::string::npos;
  }));
  t.resize(100, 30);
  ASSERT_TRUE(t.wait_for([](const std::string& s) {
    return s.find("needs at least 80x24") == std::string::npos &&
           s.find("Hello") != std::string::npos;
  }));
}

TEST(ConsoleOpen, RefusesWhenNotATerminal) {
  const TempDir dir;
  const std::string out = dir.path("console_not_tty.txt");
  const int rc = std::system((demo() + " </dev/null >" + out + " 2>&1").c_str());
  ASSERT_TRUE(WIFEXITED(rc));
  EXPECT_EQ(WEXITSTATUS(rc), 1);
  EXPECT_NE(read_file(out).find("must be a terminal"), std::string::npos);
}

}  // namespace
