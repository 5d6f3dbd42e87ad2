// The scrollback view on the fake platform: received lines paged through and
// searched, the live screen back as it is on leaving, and data received while the
// view is open kept in full.
#include "ui/scrollback_view.hpp"

#include <gtest/gtest.h>

#include <cstdio>
#include <string>

#include "keys/keyboard_loop.hpp"
#include "line/shared_state.hpp"
#include "platform/console.hpp"
#include "platform/fake/fake_backend.hpp"
#include "receive/capture_file.hpp"
#include "receive/receive_loop.hpp"
#include "term/screen_view.hpp"
#include "term/scrollback.hpp"
#include "term/view_rows.hpp"
#include "tests/support/fake_com.hpp"
#include "tests/support/temp_dir.hpp"

namespace {

constexpr UCHAR EXT = 0xE0;
const KBDKEYINFO PGUP{EXT, 0x49, KBDTRF_FINAL_CHAR_IN, 0, 0, 0};
const KBDKEYINFO PGDN{EXT, 0x51, KBDTRF_FINAL_CHAR_IN, 0, 0, 0};
const KBDKEYINFO UP{EXT, 0x48, KBDTRF_FINAL_CHAR_IN, 0, 0, 0};
const KBDKEYINFO DOWN{EXT, 0x50, KBDTRF_FINAL_CHAR_IN, 0, 0, 0};
const KBDKEYINFO HOME{EXT, 0x47, KBDTRF_FINAL_CHAR_IN, 0, 0, 0};
const KBDKEYINFO END{EXT, 0x4F, KBDTRF_FINAL_CHAR_IN, 0, 0, 0};
const KBDKEYINFO SHIFT_PGUP{EXT, SCAN_SHIFT_PGUP, KBDTRF_FINAL_CHAR_IN, 0, 0, 0};
const KBDKEYINFO ESC_KEY{0x1B, 0x01, KBDTRF_FINAL_CHAR_IN, 0, 0, 0};
const KBDKEYINFO ENTER{0x0D, 0x1C, KBDTRF_FINAL_CHAR_IN, 0, 0, 0};

KBDKEYINFO typed(char c) {
  return KBDKEYINFO{static_cast<UCHAR>(c), 0, KBDTRF_FINAL_CHAR_IN, 0, 0, 0};
}

std::string trim(std::string s) {
  s.erase(s.find_last_not_of(' ') + 1);
  return s;
}

// Row r of what is shown: the view while one is open, else the screen.
std::string shown_row(int r) {
  ScreenView v;
  if (!screen_view_get(&v)) return trim(screen_row_text(r));
  std::string s;
  for (const Cell& c : v.cells[r]) s += static_cast<char>(c.ch);
  return trim(s);
}

std::string numbered(const char* word, int from, int to) {
  std::string s;
  char line[32];
  for (int i = from; i <= to; ++i) {
    std::snprintf(line, sizeof line, "%s %03d\r\n", word, i);
    s += line;
  }
  return s;
}

class ScrollbackView : public ::testing::Test {
 protected:
  void SetUp() override {
    port_ = &open_fake_com1(p_.fake);
    scrollback_set_limit(SCROLLBACK_DEFAULT_LINES);
    ASSERT_FALSE(open_capture(dir_.path("cap.log").c_str()));
  }
  void TearDown() override {
    scrollback_view_close();
    view_rows_set_shown(SCREEN_ROWS);
    view_rows_set_top(0);
    (void)port_close(com_handle);
    capture_state.file.close();
    capture_state.on = false;
  }
  void receive(const std::string& text) {
    port_->send(text);
    while (port_->pending() > 0) com_receive_once();
  }
  void keys(std::initializer_list<KBDKEYINFO> list) {
    for (const auto& k : list) ASSERT_TRUE(scrollback_view_key(k));
  }
  FakePlatform p_;
  FakePort* port_ = nullptr;
  TempDir dir_;
};

// On a screen of 200 x 50 the view is as large: its rows are 200 columns wide,
// it pages by 49 rows, and its notes stand at its right edge.
TEST_F(ScrollbackView, IsAsLargeAsTheScreen) {
  console_set_screen_size(ScreenSize{50, 200, false});
  std::string text;
  for (int i = 1; i <= 150; ++i) {
    char head[16];
    std::snprintf(head, sizeof head, "wide %03d ", i);
    text += head + std::string(190, '-') + "|" + "\r\n";
  }
  receive(text);
  scrollback_view_open();
  EXPECT_EQ(shown_row(0).substr(0, 8), "wide 102");  // 101 lines above the screen
  EXPECT_EQ(shown_row(0).substr(193), "[0/101]");
  keys({PGUP});
  EXPECT_EQ(shown_row(0).substr(0, 8), "wide 053");
  EXPECT_EQ(shown_row(49).substr(0, 8), "wide 102");
  EXPECT_EQ(shown_row(10).substr(0, 200), "wide 063 " + std::string(190, '-') + "|");
}

// 200 lines: 176 have scrolled off; the screen holds 177 to 200 and a blank row.
TEST_F(ScrollbackView, PagesThroughTheHistoryAndSearchesIt) {
  receive(numbered("line", 1, 200));
  const std::string live_first = shown_row(0);
  scrollback_view_open();
  EXPECT_EQ(shown_row(0).substr(0, 8), "line 177");
  EXPECT_EQ(shown_row(0).substr(73), "[0/176]");
  struct Step {
    const char* name;
    KBDKEYINFO key;
    const char* top_row;
    const char* bottom_row;
  } steps[] = {{"pgup_a_screen_less_a_line", PGUP, "line 153", "line 177"},
               {"shift_pgup_pages_on", SHIFT_PGUP, "line 129", "line 153"},
               {"up_a_line", UP, "line 128", "line 152"},
               {"left_stays", {EXT, 0x4B, KBDTRF_FINAL_CHAR_IN, 0, 0, 0}, "line 128", "line 152"},
               {"pgdn_back", PGDN, "line 152", "line 176"},
               {"home_the_oldest", HOME, "line 001", "line 025"},
               {"up_stops_at_the_oldest", UP, "line 001", "line 025"},
               {"end_the_live_rows", END, "line 177", ""}};
  for (const auto& s : steps) {
    ASSERT_TRUE(scrollback_view_key(s.key)) << s.name;
    EXPECT_EQ(shown_row(0).substr(0, 8), s.top_row) << s.name;
    EXPECT_EQ(shown_row(SCREEN_ROWS - 1), s.bottom_row) << s.name;
  }

  keys({typed('/')});
  EXPECT_EQ(shown_row(SCREEN_ROWS - 1), "/");
  keys({typed('l'), typed('x'), {0x08, 0x0E, KBDTRF_FINAL_CHAR_IN, 0, 0, 0}});
  keys({typed('i'), typed('n'), typed('e'), typed(' '), typed('0'), typed('4'), typed('2'), ENTER});
  EXPECT_EQ(shown_row(12), "line 042");  // brought to the middle
  ScreenView v;
  ASSERT_TRUE(screen_view_get(&v));
  EXPECT_EQ(v.cells[12][0].style().pc_attr(), 0x70);  // the match is marked
  EXPECT_EQ(v.cells[12][8].style().pc_attr(), 0x07);

  keys({typed('n')});  // no other "line 042" above
  EXPECT_EQ(shown_row(12), "line 042");
  EXPECT_EQ(shown_row(SCREEN_ROWS - 1), "Not found: line 042");

  keys({typed('/'), typed('0'), typed('0'), typed('9'), ENTER});
  EXPECT_EQ(shown_row(8), "line 009");  // near the oldest: the view stops at the top
  keys({END, typed('/'), typed('1'), typed('9'), typed('9'), ENTER});  // on the live rows
  EXPECT_EQ(shown_row(22), "line 199");
  keys({typed('/'), ESC_KEY});  // Esc drops the question, not the view
  EXPECT_EQ(shown_row(SCREEN_ROWS - 1), "");

  EXPECT_FALSE(scrollback_view_key(ESC_KEY));
  EXPECT_FALSE(screen_view_get(&v));
  EXPECT_EQ(shown_row(0), live_first);
  EXPECT_EQ(port_->written, "");  // no key went to the port
}

// A notice takes the bottom row whole: the line it covers leaves no tail beside it.
TEST_F(ScrollbackView, ANoticeHasItsRowToItself) {
  receive(numbered("a long row under notice", 1, 80));
  scrollback_view_open();
  keys({PGUP});
  ASSERT_NE(shown_row(SCREEN_ROWS - 1).find("a long row under notice"), std::string::npos)
      << shown_row(SCREEN_ROWS - 1) << "|" << shown_row(0);
  keys({typed('/'), typed('z'), typed('z'), ENTER});
  EXPECT_EQ(shown_row(SCREEN_ROWS - 1), "Not found: zz");
  keys({UP});  // the next key takes the notice away and gives the row back
  EXPECT_NE(shown_row(SCREEN_ROWS - 1).find("a long row under notice"), std::string::npos);
}

TEST_F(ScrollbackView, DataReceivedWhileOpenIsAllOnTheScreenInTheHistoryAndCaptured) {
  const std::string before = numbered("line", 1, 200);
  receive(before);
  scrollback_view_open();
  keys({PGUP});
  scrollback_view_poll();
  EXPECT_EQ(shown_row(SCREEN_ROWS - 1), "line 177");  // nothing new yet

  const std::string during = numbered("more", 1, 50);
  receive(during);
  EXPECT_EQ(shown_row(0).substr(0, 8), "line 153");  // the view stays where it is
  scrollback_view_poll();
  EXPECT_EQ(shown_row(SCREEN_ROWS - 1),
            "line 177                                                          new data below");
  keys({UP});
  EXPECT_NE(shown_row(SCREEN_ROWS - 1).find("new data below"), std::string::npos);

  EXPECT_FALSE(scrollback_view_key(typed('q')));  // any other key leaves
  for (int r = 0; r < SCREEN_ROWS - 1; ++r)
    EXPECT_EQ(shown_row(r), numbered("more", 27 + r, 27 + r).substr(0, 8)) << r;
  EXPECT_EQ(shown_row(SCREEN_ROWS - 1), "");
  with_screen([](ScreenModel&) {
    ScreenRow row;
    ASSERT_EQ(scrollback_end(), 226u);
    ASSERT_TRUE(scrollback_line(225, row));
    EXPECT_EQ(row[5].ch, '0');
    EXPECT_EQ(row[7].ch, '6');  // "more 026"
  });
  capture_state.file.close();
  capture_state.on = false;
  EXPECT_EQ(dir_.read("cap.log"), before + during);
}

// A terminal of 24 rows showing the screen's rows 1 to 24 (the cursor is on the
// last): the view opens on those rows, holds the terminal's view at its top, and
// keeps its position, question and notices on the 24 rows shown.
TEST_F(ScrollbackView, OnTwentyFourRowsEverythingIsOnTheRowsShown) {
  view_rows_set_shown(SCREEN_ROWS - 1);
  view_rows_set_top(1);
  receive(numbered("line", 1, 200) + "prompt$");
  scrollback_view_open();
  constexpr int LAST = SCREEN_ROWS - 2;  // the bottom row shown
  struct Step {
    const char* name;
    KBDKEYINFO key;
    const char* top_row;
    const char* bottom_row;
    const char* position;
  } steps[] = {{"opens_on_the_rows_shown", {}, "line 178", "prompt$", "[0/176]"},
               {"pgup_the_rows_shown_less_one", PGUP, "line 155", "line 178", "[22/176]"},
               {"shift_pgup_pages_on", SHIFT_PGUP, "line 132", "line 155", "[45/176]"},
               {"pgdn_back", PGDN, "line 155", "line 178", "[22/176]"},
               {"end_the_rows_shown_at_opening", END, "line 178", "prompt$", "[0/176]"},
               {"up_to_the_screens_top_row", UP, "line 177", "line 200", "[0/176]"},
               {"down_again", DOWN, "line 178", "prompt$", "[0/176]"},
               {"down_stops_at_the_screens_bottom", DOWN, "line 178", "prompt$", "[0/176]"},
               {"home_the_oldest", HOME, "line 001", "line 024", "[176/176]"}};
  for (const auto& s : steps) {
    if (s.key.fbStatus != 0) {
      ASSERT_TRUE(scrollback_view_key(s.key)) << s.name;
    }
    const std::string top = shown_row(0), position = s.position;
    EXPECT_EQ(top.substr(0, 8), s.top_row) << s.name;
    EXPECT_EQ(top.substr(top.size() - position.size()), position) << s.name;
    EXPECT_EQ(shown_row(LAST), s.bottom_row) << s.name;
    EXPECT_EQ(shown_row(SCREEN_ROWS - 1), "") << s.name;  // the row not shown
    int kept_top = -1, kept_bottom = -1;
    ASSERT_TRUE(view_rows_kept(&kept_top, &kept_bottom)) << s.name;
    EXPECT_EQ(view_rows_first(1, SCREEN_ROWS - 1, LAST), 0) << s.name;  // held at the top
  }

  keys({END, typed('/')});
  ScreenView v;
  ASSERT_TRUE(screen_view_get(&v));
  EXPECT_EQ(shown_row(LAST), "/");
  EXPECT_EQ(v.cursor_row, LAST);
  keys({typed('l'), typed('i'), typed('n'), typed('e'), typed(' '), typed('0'), typed('4'),
        typed('2'), ENTER});
  EXPECT_EQ(shown_row(12), "line 042");  // brought to the middle of the rows shown
  keys({typed('n')});
  EXPECT_EQ(shown_row(LAST), "Not found: line 042");
  keys({END, typed('/'), typed('p'), typed('r'), typed('o'), ENTER});  // on the live rows
  EXPECT_EQ(shown_row(LAST), "prompt$");

  receive("\r\nmore");
  scrollback_view_poll();
  EXPECT_EQ(shown_row(LAST),
            "prompt$                                                           new data below");
  // The terminal grows to 25 rows: the bottom row is the screen's again.
  view_rows_set_shown(SCREEN_ROWS);
  scrollback_view_poll();
  EXPECT_NE(shown_row(SCREEN_ROWS - 1).find("new data below"), std::string::npos);

  EXPECT_FALSE(scrollback_view_key(ESC_KEY));
  EXPECT_FALSE(view_rows_kept(nullptr, nullptr));  // the view follows the cursor again
  EXPECT_EQ(port_->written, "");
}

// Through the key table: each opening key runs the view on the keyboard thread,
// which reads keys as they come and leaves at Esc, using up every key it read.
TEST_F(ScrollbackView, OpeningKeysRunTheViewUntilEsc) {
  struct Case {
    const char* name;
    KBDKEYINFO key;
  } cases[] = {{"alt_b", {0, SCAN_ALT_B, KBDTRF_FINAL_CHAR_IN, 0, 0, 0}},
               {"shift_pgup", SHIFT_PGUP}};
  receive(numbered("line", 1, 100));
  for (const auto& c : cases) {
    const auto t = p_.fake.now;
    p_.fake.type_key(EXT, 0x49, t + 120);
    p_.fake.type_key(0x1B, 0x01, t + 300);
    handle_key(c.key);
    EXPECT_GE(p_.fake.now, t + 300) << c.name;  // it read the keys as they came
    EXPECT_TRUE(p_.fake.keys.empty()) << c.name;
    ScreenView v;
    EXPECT_FALSE(screen_view_get(&v)) << c.name;
    EXPECT_EQ(shown_row(0), "line 077") << c.name;
    EXPECT_EQ(port_->written, "") << c.name;
  }
}

// Over the alternate screen (a pager running): the view shows the history of the
// main screen above the screen in use, and what the pager scrolls is not added.
TEST_F(ScrollbackView, OverTheAlternateScreenShowsItBelowTheHistory) {
  receive(numbered("line", 1, 30));
  receive("\x1b[?1049h\x1b[H" + numbered("page", 1, 40));
  scrollback_view_open();
  EXPECT_EQ(shown_row(0).substr(0, 8), "page 017");  // the screen in use
  EXPECT_EQ(shown_row(0).substr(75), "[0/6]");       // lines 1-6 of the main screen only
  keys({HOME});
  EXPECT_EQ(shown_row(0).substr(0, 8), "line 001");
  ASSERT_FALSE(scrollback_view_key(ESC_KEY));
  EXPECT_EQ(shown_row(0), "page 017");
  receive("\x1b[?1049l");
  EXPECT_EQ(shown_row(0), "line 007");
}

}  // namespace
