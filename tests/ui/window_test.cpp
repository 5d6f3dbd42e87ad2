// Pop-up windows: save, paint and restore.
#include "ui/window.hpp"

#include <gtest/gtest.h>

#include <optional>
#include <string>
#include <vector>

#include "platform/console.hpp"
#include "platform/fake/fake_backend.hpp"

namespace {

void fill_screen() {
  for (int r = 0; r < 25; ++r) {
    const std::string row(80, static_cast<char>('a' + r % 26));
    const UCHAR attr = static_cast<UCHAR>(0x10 + r);
    console_write_text(r, 0, std::string_view(row.data(), 80), Style::pc(attr));
  }
}

std::vector<std::string> whole_screen() {
  std::vector<std::string> s;
  s.reserve(25);
  for (int r = 0; r < 25; ++r) s.push_back(screen_row_text(r) + screen_row_attrs(r));
  return s;
}

TEST(Window, PaintsABoxAndRestoresEverythingWithTheCursor) {
  struct Case {
    SHORT top, left, height, width;
    std::vector<std::string> rows;  // expected text of the rectangle
  } cases[] = {
      {8,
       10,
       5,
       25,
       {"\xC9" + std::string(23, '\xCD') + "\xBB", "\xBA" + std::string(23, ' ') + "\xBA",
        "\xBA" + std::string(23, ' ') + "\xBA", "\xBA" + std::string(23, ' ') + "\xBA",
        "\xC8" + std::string(23, '\xCD') + "\xBC"}},
      {3, 4, 2, 6, {"\xC9\xCD\xCD\xCD\xCD\xBB", "\xC8\xCD\xCD\xCD\xCD\xBC"}},
      {3, 4, 1, 6, {"\xC9\xCD\xCD\xCD\xCD\xBB"}},
      {3, 4, 4, 2, {"\xC9\xBB", "\xBA\xBA", "\xBA\xBA", "\xC8\xBC"}},
      {0, 0, 25, 80, {}},
  };
  for (const auto& c : cases) {
    FakePlatform p;
    fill_screen();
    console_set_cursor(20, 33);
    const auto before = whole_screen();
    Window w(c.top, c.left, c.height, c.width, 7, 9, Style::pc(0x3E), true);
    for (std::size_t i = 0; i < c.rows.size(); ++i) {
      const int r = c.top + static_cast<int>(i);
      EXPECT_EQ(screen_row_text(r).substr(c.left, c.width), c.rows[i]);
      EXPECT_EQ(screen_row_attrs(r).substr(2 * c.left, 2 * c.width), [&] {
        std::string a;
        for (int k = 0; k < c.width; ++k) a += "3E";
        return a;
      }());
      if (c.left > 0) {
        EXPECT_EQ(screen_char(r, c.left - 1), static_cast<UCHAR>(before[r][c.left - 1]));
      }
      if (c.left + c.width < 80) {
        EXPECT_EQ(screen_char(r, c.left + c.width),
                  static_cast<UCHAR>(before[r][c.left + c.width]));
      }
    }
    auto [row, col, wrap] = console_cursor();
    (void)wrap;
    EXPECT_EQ(row, 7);
    EXPECT_EQ(col, 9);
    // The caller draws and moves the cursor; closing puts all of it back.
    const std::string inside(static_cast<std::size_t>(c.width), 'S');
    console_write_chars(c.top, c.left, std::string_view(inside.data(), c.width));
    console_set_cursor(1, 1);
    w.close();
    EXPECT_EQ(whole_screen(), before);
    EXPECT_EQ(console_cursor(), (CursorState{20, 33, false}));
  }
}

TEST(Window, UnboxedIsABlankArea) {
  FakePlatform p;
  fill_screen();
  Window w(2, 3, 2, 4, 0, 0, Style::pc(0x1E), false);
  EXPECT_EQ(screen_row_text(2).substr(2, 6), "c    c");
  EXPECT_EQ(screen_row_text(3).substr(3, 4), "    ");
  EXPECT_EQ(screen_attr(3, 6), 0x1E);
  w.close();
  EXPECT_EQ(screen_row_text(3).substr(3, 4), "dddd");
}

// A glyph in the last column leaves a wrap pending; a window opened and closed
// in between must not lose it, or the next glyph overwrites column 80.
TEST(Window, ClosingGivesBackAPendingWrap) {
  FakePlatform p;
  const std::string row = "\x1b[3;1H" + std::string(80, 'x');
  console_tty(row);
  Window(8, 10, 5, 25, 10, 15, Style::pc(0x3E), true).close();
  console_tty("y");
  EXPECT_EQ(screen_char(2, 79), 'x');
  EXPECT_EQ(screen_char(3, 0), 'y');
  // A cursor put in the last column by a move has no wrap to give back.
  console_tty("\x1b[5;80H");
  Window(8, 10, 5, 25, 10, 15, Style::pc(0x3E), true).close();
  console_tty("z");
  EXPECT_EQ(screen_char(4, 79), 'z');
}

// Over the alternate screen a window saves and gives back that screen's cells;
// where the host switches screens while a window is open (received text goes on
// under the settings form), each screen keeps what belongs to it.
TEST(Window, WorksOverEitherScreenAndGivesBackTheOneItWasOpenedOver) {
  FakePlatform p;
  auto tty = [](const std::string& s) { console_tty(s); };
  fill_screen();
  const std::vector<std::string> main_screen = whole_screen();
  tty("\x1b[3;4H\x1b[?1049h\x1b[2;2Halternate");
  const std::vector<std::string> alternate = whole_screen();
  Window(0, 0, 25, 80, 0, 0, Style::pc(0x1E), true).close();
  EXPECT_EQ(whole_screen(), alternate);
  EXPECT_EQ(screen_in_use(), ALTERNATE_SCREEN);
  EXPECT_EQ(console_cursor(), (CursorState{1, 10, false}));

  // Opened over the alternate screen; the host goes back to the main one meanwhile.
  auto w = std::make_optional<Window>(8, 10, 5, 25, 10, 15, Style::pc(0x3E), true);
  tty("\x1b[?1049l");
  EXPECT_EQ(whole_screen(), main_screen);
  w.reset();
  EXPECT_EQ(whole_screen(), main_screen);  // no cells of the other screen land here
  tty("\x1b[?47h");
  EXPECT_EQ(whole_screen(), alternate);  // the alternate screen has its cells back

  // Opened over the main screen; the host switches to the alternate one and draws.
  tty("\x1b[?47l\x1b[3;4H");
  w.emplace(0, 0, 25, 80, 0, 0, Style::pc(0x1E), true);
  tty("\x1b[?1049h\x1b[Hhost");
  const std::vector<std::string> drawn = whole_screen();
  w.reset();
  EXPECT_EQ(whole_screen(), drawn);  // the host's drawing stays
  tty("\x1b[?1049l");
  EXPECT_EQ(whole_screen(), main_screen);  // the form's cells are gone from the main screen
  // and its cursor is the one before the window
  EXPECT_EQ(console_cursor(), (CursorState{2, 3, false}));
}

// The cells a window covers are given back as they were, whatever the host drew
// there: wide characters (also one cut by the window's edge), combining marks,
// 256 and direct colours, attributes; and the cells around the window are left
// alone.
TEST(Window, GivesBackWideCharactersColoursAndAttributesExactly) {
  FakePlatform p;
  screen_set_utf8(true);
  std::string text;
  for (int r = 0; r < 25; ++r) {
    text += "\x1b[" + std::to_string(r + 1) + ";1H";
    text += "\x1b[38;5;" + std::to_string(16 + r) + ";48;2;10;20;" + std::to_string(r) +
            "m\xe4\xb8\xad\xe6\x96\x87 e\xcc\x81 \x1b[0;4;3mABC \x1b[9;2m\xf0\x9f\x9a\x80 done";
  }
  console_tty(text);
  auto all = [] {
    std::vector<Cell> cells;
    for (int r = 0; r < 25; ++r)
      for (int c = 0; c < 80; ++c) cells.push_back(screen_cell(r, c));
    return cells;
  };
  const std::vector<Cell> before = all();
  ASSERT_EQ(before[0].width, 2);
  ASSERT_EQ(before[0].style().fg, Colour::indexed(16));
  // From column 1 the window starts on the tail of the first wide character.
  for (int left : {0, 1, 3}) {
    Window w(2, left, 5, 12, 3, left + 1, Style::pc(0x3E), true);
    EXPECT_NE(all(), before);
    w.close();
    EXPECT_EQ(all(), before) << "left " << left;
  }
  screen_set_utf8(false);
}

}  // namespace
