// Pop-up windows: save, paint and restore.
#include "ui/window.hpp"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "platform/fake/fake_backend.hpp"
#include "platform/vio.hpp"

namespace {

void fill_screen() {
  for (int r = 0; r < 25; ++r) {
    const std::string row(80, static_cast<char>('a' + r % 26));
    const UCHAR attr = static_cast<UCHAR>(0x10 + r);
    VioWrtCharStrAtt(row.data(), 80, static_cast<USHORT>(r), 0, &attr, 0);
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
    VioSetCurPos(20, 33, 0);
    const auto before = whole_screen();
    SavedWindow* w = open_window(c.top, c.left, c.height, c.width, 7, 9, 0x3E, 1);
    ASSERT_NE(w, nullptr);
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
    USHORT row, col;
    VioGetCurPos(&row, &col, 0);
    EXPECT_EQ(row, 7);
    EXPECT_EQ(col, 9);
    // The caller draws and moves the cursor; closing puts all of it back.
    const std::string inside(static_cast<std::size_t>(c.width), 'S');
    VioWrtCharStr(inside.data(), static_cast<USHORT>(c.width), static_cast<USHORT>(c.top),
                  static_cast<USHORT>(c.left), 0);
    VioSetCurPos(1, 1, 0);
    close_window(w);
    EXPECT_EQ(whole_screen(), before);
    VioGetCurPos(&row, &col, 0);
    EXPECT_EQ(row, 20);
    EXPECT_EQ(col, 33);
  }
}

TEST(Window, UnboxedIsABlankArea) {
  FakePlatform p;
  fill_screen();
  SavedWindow* w = open_window(2, 3, 2, 4, 0, 0, 0x1E, 0);
  EXPECT_EQ(screen_row_text(2).substr(2, 6), "c    c");
  EXPECT_EQ(screen_row_text(3).substr(3, 4), "    ");
  EXPECT_EQ(screen_attr(3, 6), 0x1E);
  close_window(w);
  EXPECT_EQ(screen_row_text(3).substr(3, 4), "dddd");
}

// A glyph in the last column leaves a wrap pending; a window opened and closed
// in between must not lose it, or the next glyph overwrites column 80.
TEST(Window, ClosingGivesBackAPendingWrap) {
  FakePlatform p;
  const std::string row = "\x1b[3;1H" + std::string(80, 'x');
  VioWrtTTY(row.data(), static_cast<USHORT>(row.size()), 0);
  close_window(open_window(8, 10, 5, 25, 10, 15, 0x3E, 1));
  VioWrtTTY("y", 1, 0);
  EXPECT_EQ(screen_char(2, 79), 'x');
  EXPECT_EQ(screen_char(3, 0), 'y');
  // A cursor put in the last column by a move has no wrap to give back.
  VioWrtTTY("\x1b[5;80H", 7, 0);
  close_window(open_window(8, 10, 5, 25, 10, 15, 0x3E, 1));
  VioWrtTTY("z", 1, 0);
  EXPECT_EQ(screen_char(4, 79), 'z');
}

// Over the alternate screen a window saves and gives back that screen's cells;
// where the host switches screens while a window is open (received text goes on
// under the settings form), each screen keeps what belongs to it.
TEST(Window, WorksOverEitherScreenAndGivesBackTheOneItWasOpenedOver) {
  FakePlatform p;
  auto tty = [](const std::string& s) { VioWrtTTY(s.data(), static_cast<USHORT>(s.size()), 0); };
  fill_screen();
  const std::vector<std::string> main_screen = whole_screen();
  tty("\x1b[3;4H\x1b[?1049h\x1b[2;2Halternate");
  const std::vector<std::string> alternate = whole_screen();
  close_window(open_window(0, 0, 25, 80, 0, 0, 0x1E, 1));
  EXPECT_EQ(whole_screen(), alternate);
  EXPECT_EQ(screen_in_use(), ALTERNATE_SCREEN);
  USHORT row = 0, col = 0;
  VioGetCurPos(&row, &col, 0);
  EXPECT_EQ(row, 1);
  EXPECT_EQ(col, 10);

  // Opened over the alternate screen; the host goes back to the main one meanwhile.
  SavedWindow* w = open_window(8, 10, 5, 25, 10, 15, 0x3E, 1);
  tty("\x1b[?1049l");
  EXPECT_EQ(whole_screen(), main_screen);
  close_window(w);
  EXPECT_EQ(whole_screen(), main_screen);  // no cells of the other screen land here
  tty("\x1b[?47h");
  EXPECT_EQ(whole_screen(), alternate);  // the alternate screen has its cells back

  // Opened over the main screen; the host switches to the alternate one and draws.
  tty("\x1b[?47l\x1b[3;4H");
  w = open_window(0, 0, 25, 80, 0, 0, 0x1E, 1);
  tty("\x1b[?1049h\x1b[Hhost");
  const std::vector<std::string> drawn = whole_screen();
  close_window(w);
  EXPECT_EQ(whole_screen(), drawn);  // the host's drawing stays
  tty("\x1b[?1049l");
  EXPECT_EQ(whole_screen(), main_screen);  // the form's cells are gone from the main screen
  VioGetCurPos(&row, &col, 0);
  EXPECT_EQ(row, 2);  // and its cursor is the one before the window
  EXPECT_EQ(col, 3);
}

}  // namespace
