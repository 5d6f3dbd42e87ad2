// The history of lines scrolled off the top: what the model hands it, what it
// gives back, how it stays bounded, and its command-line setting.
#include "term/scrollback.hpp"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "options/host_options.hpp"
#include "platform/console.hpp"
#include "platform/fake/fake_backend.hpp"
#include "term/cp437.hpp"
#include "tests/support/teletype_text.hpp"

namespace {

// Fills the entire row first, so the cells after the text carry the fill colour rather than the
// text's; a test can make the two differ. Text beyond SCREEN_COLS is cut.
ScreenRow row_of(const std::string& text, UCHAR attr = 0x07, UCHAR fill = 0x07) {
  ScreenRow r;
  r.fill(Cell::blank(Style::pc(fill)));
  // The cast to UCHAR keeps a byte of 0x80 or more from being sign-extended into a huge character
  // value.
  for (std::size_t i = 0; i < text.size() && i < SCREEN_COLS; ++i)
    r[i] = Cell{char32_t{static_cast<UCHAR>(text[i])}, Style::pc(attr)};
  return r;
}

// The cells of a row of the given width.
std::vector<Cell> first_cols(const ScreenRow& r, int cols = SCREEN_COLS) {
  // A ScreenRow has room for more columns than a narrow screen uses, so comparisons stop at the
  // width that was pushed.
  return std::vector<Cell>(r.begin(), r.begin() + cols);
}

// Trailing blanks go. For an all-blank row find_last_not_of gives npos, and npos + 1 wraps to 0,
// so the entire string is erased.
std::string text_of(const ScreenRow& r) {
  std::string s;
  for (const Cell& c : r) s += static_cast<char>(c.ch);
  s.erase(s.find_last_not_of(' ') + 1);
  return s;
}

// Every call below holds the screen lock, as the contract asks.
template <class F>
void locked(F f) {
  with_screen([&](ScreenModel&) { f(); });
}

// Takes the lock itself, so it is called outside locked(). The row starts as "unset", so a lookup
// that fails also shows up in the caller's comparison.
ScreenRow kept(unsigned long long n) {
  ScreenRow r = row_of("unset");
  bool ok = false;
  locked([&] { ok = scrollback_line(n, r); });
  EXPECT_TRUE(ok) << "line " << n;
  return r;
}

// The line limit outlives a test, so it is put back to the default on both sides of each one.
class Scrollback : public ::testing::Test {
 protected:
  void SetUp() override { scrollback_set_limit(SCROLLBACK_DEFAULT_LINES); }
  void TearDown() override { scrollback_set_limit(SCROLLBACK_DEFAULT_LINES); }
  FakePlatform p_;
};

TEST_F(Scrollback, GivesBackEveryCellOfALine) {
  struct Case {
    const char* name;
    ScreenRow row;
  };
  // The style cycles 0, 1, 2, 0, so no two neighbouring cells share one.
  ScreenRow colourful = row_of("");
  for (int c = 0; c < SCREEN_COLS; ++c)
    colourful[c] = Cell{cp437_to_unicode(static_cast<UCHAR>(c)), Style::pc(UCHAR(c % 3))};
  ScreenRow spaced = row_of("a   b", 0x1E, 0x1E);
  spaced[79] = Cell{U'z'};
  // Mostly ASCII with a few characters beyond it, a cluster and a wide one,
  // ASCII after them across whole runs of sixteen cells.
  ScreenRow mixed = row_of("Line 7: cafe, naive uber --| the quick brown fox jumps over the dog");
  // These replace the e of "cafe", the i of "naive", the u of "uber" and the two dashes.
  mixed[11] = Cell{U'\u00e9'}, mixed[16] = Cell{U'\u00ef'}, mixed[20] = Cell{U'\u00fc'};
  mixed[25] = Cell{U'\u2500'}, mixed[26] = Cell{U'\u2502'};
  // Only the character changes here; the cell keeps the style row_of gave it.
  mixed[9].ch = cell_cluster_add(U'a', U'\u0301');
  // A wide character takes two cells, a lead of width 2 and a tail of width 0, and both must come
  // back.
  mixed[30] = Cell{U'\u4e2d', Style{}, 2}, mixed[31] = Cell{CELL_WIDE_TAIL, Style{}, 0};
  const Case cases[] = {{"blank", row_of("")},
                        {"text_beyond_ascii_among_ascii", mixed},
                        {"text_in_the_default_colour", row_of("hello there")},
                        {"blank_fill_in_a_colour", row_of("title", 0x4F, 0x4F)},
                        {"text_whose_fill_differs", row_of("prompt$ ", 0x0A, 0x07)},
                        {"a_colour_change_in_every_cell", colourful},
                        {"spaces_inside_and_a_last_column", spaced}};
  // Line numbers start again at 0 after a clear, so case i is read back as line i.
  locked([&] {
    scrollback_clear();
    for (const auto& c : cases) scrollback_push(c.row, SCREEN_COLS);
  });
  for (std::size_t i = 0; i < std::size(cases); ++i)
    EXPECT_EQ(first_cols(kept(i)), first_cols(cases[i].row)) << cases[i].name;
}

// A screen wider than 80 columns keeps its lines whole: text to the last of
// 200 columns, wide characters, colours beyond the sixteen.
TEST_F(Scrollback, KeepsRowsOfAnyWidth) {
  ScreenRow wide = row_of("");
  // The letters land on columns 0, 7, up to 196, which leaves 150, 151 and 199 free for the cells
  // set below.
  for (int c = 0; c < 200; c += 7) wide[c] = Cell{char32_t('a' + c % 26)};
  wide[150] = Cell{U'\u4e2d', Style{}, 2};
  wide[151] = Cell{CELL_WIDE_TAIL, Style{}, 0};
  wide[199] = Cell{U'z', Style{Colour::rgb(1, 2, 3), Colour::indexed(200), ATTR_ITALIC}};
  ScreenRow narrow = row_of("short");
  locked([&] {
    scrollback_clear();
    // Two widths in one history: each line must come back by the width it was pushed with.
    scrollback_push(wide, 200);
    scrollback_push(narrow, 132);
  });
  EXPECT_EQ(first_cols(kept(0), 200), first_cols(wide, 200));
  EXPECT_EQ(first_cols(kept(1), 132), first_cols(narrow, 132));
}

// Only rows leaving through the screen's top row count. With margins 5 to 20 the row lost is row 5
// of the screen, and a reverse index at the top pushes rows off the bottom, so neither is kept.
TEST_F(Scrollback, ScrollsOffTheTopAreKeptAndOthersAreNot) {
  struct Case {
    const char* name;
    std::string setup;   // written after 25 lines "row 0".."row 24" fill the screen
    std::string action;  // what should (or should not) push rows
    std::vector<std::string> kept;
  };
  const Case cases[] = {
      {"line_feed_at_the_bottom", "", "\x1b[25;1H\n\n", {"row 0", "row 1"}},
      {"region_from_the_top", "\x1b[1;10r", "\x1b[10;1H\n", {"row 0"}},
      {"region_below_the_top", "\x1b[5;20r", "\x1b[20;1H\n\n", {}},
      {"reverse_index_at_the_top", "", "\x1b[1;1H\x1bM", {}},
      {"erase_display", "", "\x1b[2J", {}},
  };
  for (const auto& c : cases) {
    screen_reset();
    // Rows are placed by cursor address, not by line feeds, so filling the screen scrolls nothing.
    std::string fill;
    for (int r = 0; r < SCREEN_ROWS; ++r)
      fill += "\x1b[" + std::to_string(r + 1) + ";1Hrow " + std::to_string(r);
    tty(fill + c.setup);
    // Cleared after the setup, so that the count covers the action alone.
    locked([] { scrollback_clear(); });
    tty(c.action);
    unsigned long long end = 0;
    locked([&] { end = scrollback_end(); });
    ASSERT_EQ(end, c.kept.size()) << c.name;
    for (std::size_t i = 0; i < c.kept.size(); ++i)
      EXPECT_EQ(text_of(kept(i)), c.kept[i]) << c.name;
  }
}

// Line n of a history: text, or every so often a line with a colour change in
// every cell (243 bytes stored, where the budget is 96 a line).
ScreenRow nth_line(unsigned long long n, unsigned colourful_every) {
  if (colourful_every == 0 || n % colourful_every != 0) return row_of("line " + std::to_string(n));
  ScreenRow r;
  // The letters shift by one from line to line, so a line returned under a neighbour's number
  // would not match.
  for (int c = 0; c < SCREEN_COLS; ++c)
    r[c] = Cell{char32_t('a' + (n + c) % 26), Style::pc(c % 2 ? 0x1F : 0x4E)};
  return r;
}

// At 100 lines the budget is 100 x 96 = 9600 bytes. Lines of 243 bytes fit 39 times, hence 30 to
// 40. With every second line colourful the average is above 121 bytes, so the bytes run out before
// the line limit does.
TEST_F(Scrollback, DropsTheOldestAtTheLineLimitAndStaysWithinItsBytes) {
  scrollback_set_limit(100);
  struct Case {
    const char* name;
    unsigned colourful_every;
    unsigned long long min_kept, max_kept;
  } cases[] = {{"text_lines", 0, 100, 100},
               {"a_colour_change_in_every_cell", 1, 30, 40},
               {"text_and_colourful_lines_mixed", 3, 40, 100},
               {"mixed_past_the_byte_budget", 2, 40, 100}};
  for (const auto& c : cases) {
    const unsigned long long pushed = 1000;
    locked([&] {
      scrollback_clear();
      for (unsigned long long i = 0; i < pushed; ++i)
        scrollback_push(nth_line(i, c.colourful_every), SCREEN_COLS);
    });
    unsigned long long begin = 0, end = 0;
    locked([&] { begin = scrollback_begin(), end = scrollback_end(); });
    // Numbers are not reused when old lines drop: the end counts all lines pushed, and only the
    // beginning moves up.
    EXPECT_EQ(end, pushed) << c.name;
    EXPECT_GE(end - begin, c.min_kept) << c.name;
    EXPECT_LE(end - begin, c.max_kept) << c.name;
    for (auto n = begin; n < end; ++n)
      EXPECT_EQ(first_cols(kept(n)), first_cols(nth_line(n, c.colourful_every)))
          << c.name << " line " << n;
    ScreenRow r;
    bool gone = true;
    // At most 100 of 1000 lines remain, so begin is at least 900 and begin - 1 cannot wrap.
    locked([&] { gone = !scrollback_line(begin - 1, r) && !scrollback_line(end, r); });
    EXPECT_TRUE(gone) << c.name;
    EXPECT_LE(scrollback_bytes(), 100 * (BYTES_PER_LINE + 4) + 512) << c.name;
  }
}

TEST_F(Scrollback, OptionSetsTheLimitOrIsRefused) {
  struct Case {
    const char* arg;
    bool taken;
    std::size_t limit;
  } cases[] = {{"--scrollback=500", true, 500},
               {"--scrollback=0", true, 0},
               {"--scrollback=1000000", true, 1000000},
               {"--scrollback=1000001", false, 10000},
               {"--scrollback=", false, 10000},
               {"--scrollback=-5", false, 10000},
               {"--scrollback=12x", false, 10000},
               {"--scrollback", false, 10000},
               {"--utf8", false, 10000}};
  for (const auto& c : cases) {
    // Set afresh for each case, so a refused argument must leave exactly 10000 behind.
    scrollback_set_limit(10000);
    EXPECT_EQ(take_scrollback_option(c.arg), c.taken) << c.arg;
    EXPECT_EQ(scrollback_limit(), c.limit) << c.arg;
  }
  // With a limit of 0 the three scrolled rows are not even numbered. Starting end at 1 makes sure
  // that the 0 comes from the call.
  scrollback_set_limit(0);
  tty("\x1b[25;1H\n\n\n");
  unsigned long long end = 1;
  locked([&] { end = scrollback_end(); });
  EXPECT_EQ(end, 0u);  // none kept
}

}  // namespace
