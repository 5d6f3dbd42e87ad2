// The 24-row view over the 25-row screen: it follows the cursor and moves to an
// open window.
#include "term/view_rows.hpp"

#include <gtest/gtest.h>

namespace {

TEST(ViewRows, FollowsTheCursorAndMovesToTheOpenWindow) {
  struct Case {
    const char* name;
    int first, cursor;
    int window_top, window_bottom;  // -1: no window
    int expected;
  } cases[] = {
      {"cursor on the last row", 0, 24, -1, -1, 1},
      {"cursor on the first row", 1, 0, -1, -1, 0},
      {"cursor in the middle stays", 1, 12, -1, -1, 1},
      {"hidden cursor stays", 1, -1, -1, -1, 1},
      {"window at the top", 1, 24, 0, 23, 0},
      {"window at the bottom", 0, 0, 15, 24, 1},
      {"window in the middle stays", 1, 10, 8, 12, 1},
      {"window taller than the view: its top", 1, 5, 0, 24, 0},
  };
  for (const auto& c : cases) {
    if (c.window_top >= 0) view_rows_keep(c.window_top, c.window_bottom);
    EXPECT_EQ(view_rows_first(c.first, 24, c.cursor), c.expected) << c.name;
    if (c.window_top >= 0) view_rows_release();
  }
  // Windows close in reverse order: the one before is kept again.
  view_rows_keep(0, 23);
  view_rows_keep(15, 24);
  EXPECT_EQ(view_rows_first(0, 24, 0), 1);
  view_rows_release();
  EXPECT_EQ(view_rows_first(1, 24, 24), 0);
  view_rows_release();
  EXPECT_FALSE(view_rows_kept(nullptr, nullptr));
  // A whole screen shown: the view never moves.
  EXPECT_EQ(view_rows_first(0, 25, 24), 0);
}

}  // namespace
