// The screen's size: what --size takes, the size that follows a terminal, and
// what a resize keeps, cuts and resets.
#include <gtest/gtest.h>

#include <string>

#include "platform/console.hpp"
#include "platform/fake/fake_backend.hpp"
#include "term/screen_size.hpp"
#include "tests/support/teletype_text.hpp"

namespace {

TEST(ScreenSize, OptionValuesAndTheSizeThatFollowsATerminal) {
  struct Case {
    const char* text;
    bool taken;
    ScreenSize size;
  } cases[] = {
      {"auto", true, {25, 80, true}},
      {"80x25", true, {25, 80, false}},
      {"200x50", true, {50, 200, false}},
      {"132x43", true, {43, 132, false}},
      {"80x24", true, {24, 80, false}},
      {"320x120", true, {120, 320, false}},
      {"79x25", false, {}},
      {"80x23", false, {}},
      {"321x50", false, {}},
      {"80x121", false, {}},
      {"80x25x", false, {}},
      {"80", false, {}},
      {"", false, {}},
      {"AUTO", false, {}},
  };
  for (const auto& c : cases) {
    ScreenSize got{1, 2, false};
    EXPECT_EQ(parse_screen_size(c.text, &got), c.taken) << c.text;
    const ScreenSize expected = c.taken ? c.size : ScreenSize{1, 2, false};
    EXPECT_EQ(got.rows, expected.rows) << c.text;
    EXPECT_EQ(got.cols, expected.cols) << c.text;
    EXPECT_EQ(got.follow_terminal, expected.follow_terminal) << c.text;
  }
  struct Terminal {
    int rows, cols, screen_rows, screen_cols;
  } terminals[] = {
      {51, 200, 50, 200}, {44, 132, 43, 132}, {25, 80, 24, 80},     {24, 80, 24, 80},
      {20, 60, 24, 80},   {26, 80, 25, 80},   {500, 999, 120, 320},
  };
  for (const auto& t : terminals) {
    const ScreenSize s = screen_size_for_terminal(t.rows, t.cols);
    EXPECT_EQ(s.rows, t.screen_rows) << t.rows << "x" << t.cols;
    EXPECT_EQ(s.cols, t.screen_cols) << t.rows << "x" << t.cols;
  }
}

// Row r's first n cells as text (code page 437 bytes, as the fake shows them).
std::string text(int r, int n) {
  return screen_row_text(r).substr(0, static_cast<std::size_t>(n));
}

TEST(ScreenSize, AResizeKeepsTheTopLeftClampsTheCursorAndResetsTheMargins) {
  struct Case {
    const char* name;
    int rows, cols;
    std::string after;       // written after the resize
    int row0_len;            // the first row's text to look at
    std::string row0, row1;  // expected at the start of rows 0 and 1
    int cursor_row, cursor_col;
  } cases[] = {
      {"wider_and_taller", 50, 200, "", 100, "top" + std::string(97, ' '), "second", 24, 79},
      {"narrower_cuts", 30, 60, "", 60, "top" + std::string(57, ' '), "second", 24, 59},
      {"shorter_clamps_the_cursor", 24, 80, "", 5, "top  ", "second", 23, 79},
      // The margins are the whole new screen: a line feed at its last row scrolls.
      {"margins_reset", 40, 100, "\x1b[40;1H\nX", 6, "second", "third ", 39, 1},
      // New columns have tab stops every 8.
      {"tabs_in_new_columns", 25, 120, "\r\x1b[9C\t\t\t\t\t\t\t\t\t\t\t\tT", 5, "top  ", "second",
       24, 105},
  };
  for (const auto& c : cases) {
    FakePlatform p;
    tty("top\r\nsecond\r\nthird\x1b[5;20r\x1b[25;80H");
    console_set_screen_size(ScreenSize{c.rows, c.cols, false});
    EXPECT_EQ(screen_rows(), c.rows) << c.name;
    EXPECT_EQ(screen_cols(), c.cols) << c.name;
    EXPECT_EQ(static_cast<int>(screen_row_text(0).size()), c.cols) << c.name;
    tty(c.after);
    EXPECT_EQ(text(0, c.row0_len), c.row0) << c.name;
    EXPECT_EQ(text(1, static_cast<int>(c.row1.size())), c.row1) << c.name;
    EXPECT_EQ(console_cursor().row, c.cursor_row) << c.name;
    EXPECT_EQ(console_cursor().col, c.cursor_col) << c.name;
  }
}

// The host asks the size and gets the screen's; the cursor report and the
// last-column wrap work at the new size.
TEST(ScreenSize, TheHostLearnsTheSizeAndWritesToTheLastColumn) {
  FakePlatform p;
  std::string answers;
  static std::string* sink = nullptr;
  sink = &answers;
  set_reply_sink([](const char* t, std::size_t n) { sink->append(t, n); });
  console_set_screen_size(ScreenSize{50, 200, false});
  tty("\x1b[18t\x1b[14t\x1b[999;999H\x1b[6n");
  EXPECT_EQ(answers, "\x1b[8;50;200t\x1b[4;800;1600t\x1b[50;200R");
  tty("\x1b[1;1H" + std::string(200, 'a') + "b");
  EXPECT_EQ(text(0, 200), std::string(200, 'a'));
  EXPECT_EQ(text(1, 1), "b");
  set_reply_sink(nullptr);
  sink = nullptr;  // answers ends here
}

}  // namespace
