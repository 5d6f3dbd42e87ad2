// What a cell holds after the host writes: characters of one and two columns,
// combining marks, halves of wide characters overwritten, and the pen's colours
// and attributes in both SGR forms.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "platform/console.hpp"
#include "platform/fake/fake_backend.hpp"
#include "tests/support/teletype_text.hpp"

namespace {

const Style PLAIN{};
const Cell BLANK{};

Cell wide(char32_t u, Style s = PLAIN) {
  return Cell{u, s, 2};
}
const Cell TAIL{CELL_WIDE_TAIL, PLAIN, 0};

std::vector<Cell> row_start(int row, int n) {
  std::vector<Cell> cells;
  cells.reserve(static_cast<std::size_t>(n));
  for (int c = 0; c < n; ++c) cells.push_back(screen_cell(row, c));
  return cells;
}

TEST(Cells, MarksJoinTheCharacterBeforeAndWideOnesAreNeverCutInHalf) {
  const char32_t E_ACUTE = cell_cluster_add(U'e', U'\u0301');
  const char32_t CJK_DOT = cell_cluster_add(U'\u4e2d', U'\u0323');
  struct Case {
    const char* name;
    std::string input;
    std::vector<Cell> row;  // row 0 from column 0
    int col;                // the cursor's column after
  } cases[] = {
      {"mark_on_a_letter", "e\xcc\x81x", {Cell{E_ACUTE}, Cell{U'x'}, BLANK}, 2},
      {"two_marks", "e\xcc\x81\xcc\xa3", {Cell{cell_cluster_add(E_ACUTE, U'\u0323')}, BLANK}, 1},
      {"mark_on_a_wide_character", "\xe4\xb8\xad\xcc\xa3", {wide(CJK_DOT), TAIL, BLANK}, 2},
      {"mark_at_the_line_start_dropped", "\xcc\x81x", {Cell{U'x'}, BLANK}, 1},
      {"zero_width_space_joins", "a\xe2\x80\x8b", {Cell{cell_cluster_add(U'a', U'\u200b')}}, 1},
      {"emoji_two_columns", "\xf0\x9f\x9a\x80!", {wide(U'\U0001F680'), TAIL, Cell{U'!'}}, 3},
      {"tail_overwritten_blanks_the_lead", "\xe4\xb8\xad\x1b[1;2Hx", {BLANK, Cell{U'x'}, BLANK}, 2},
      {"lead_overwritten_blanks_the_tail", "\xe4\xb8\xad\x1b[1;1Hx", {Cell{U'x'}, BLANK, BLANK}, 1},
      {"run_over_a_tail",
       "\xe4\xb8\xad\xe4\xb8\xad\x1b[1;2Hxy",
       {BLANK, Cell{U'x'}, Cell{U'y'}, BLANK},
       3},
      {"wide_over_a_tail",
       "ab\xe4\xb8\xad\x1b[1;4H\xe6\x96\x87",
       {Cell{U'a'}, Cell{U'b'}, BLANK, wide(U'\u6587'), TAIL},
       5},
      {"repeat_of_a_wide_character",
       "\xe4\xb8\xad\x1b[2b",
       {wide(U'\u4e2d'), TAIL, wide(U'\u4e2d'), TAIL, wide(U'\u4e2d'), TAIL},
       6},
      {"c1_control_draws_nothing", "a\xc2\x85z", {Cell{U'a'}, Cell{U'z'}}, 2},
  };
  for (const auto& c : cases) {
    FakePlatform p;
    screen_set_utf8(true);
    tty(c.input);
    EXPECT_EQ(row_start(0, static_cast<int>(c.row.size())), c.row) << c.name;
    EXPECT_EQ(console_cursor().col, c.col) << c.name;
    screen_set_utf8(false);
  }
  EXPECT_EQ(cell_utf8(Cell{E_ACUTE}), "e\xcc\x81");
  EXPECT_EQ(cell_cluster_add(U'e', U'\u0301'), E_ACUTE);  // kept once
}

// Without UTF-8 every byte is its code page 437 glyph, as before.
TEST(Cells, BytesAreCodePage437GlyphsWithoutUtf8) {
  FakePlatform p;
  tty("\xc9\xcd\x01\xb0\xe4\xb8\xad");
  EXPECT_EQ(row_start(0, 7), (std::vector<Cell>{Cell{U'╔'}, Cell{U'═'}, Cell{U'☺'}, Cell{U'░'},
                                                Cell{U'Σ'}, Cell{U'╕'}, Cell{U'¡'}}));
}

Style style(Colour fg, Colour bg = Colour::terminal(), std::uint16_t attrs = 0) {
  return Style{fg, bg, attrs};
}

TEST(Cells, SgrKeepsColoursAsSentAndEveryAttribute) {
  // The terminal's own colours: what SGR 0, 39 and 49 give.
  const Colour T = Colour::terminal();
  struct Case {
    const char* sgr;
    Style pen;
  } cases[] = {
      {"0", PLAIN},
      {"1", style(T, T, ATTR_BOLD)},
      {"2", style(T, T, ATTR_DIM)},
      {"3", style(T, T, ATTR_ITALIC)},
      {"4", style(T, T, ATTR_UNDERLINE)},
      {"4:1", style(T, T, ATTR_UNDERLINE)},
      {"4:2", style(T, T, ATTR_UNDERLINE)},  // double
      {"4:3", style(T, T, ATTR_UNDERLINE)},  // curly
      {"21", style(T, T, ATTR_UNDERLINE)},   // double, as xterm
      {"4;4:0", PLAIN},
      {"4;24", PLAIN},
      {"5", style(T, T, ATTR_BLINK)},
      {"7", style(T, T, ATTR_INVERSE)},
      {"8", style(T, T, ATTR_INVISIBLE)},
      {"9", style(T, T, ATTR_STRIKE)},
      {"1;2;22", PLAIN},
      {"3;9;23;29", PLAIN},
      {"5;7;8;25;27;28", PLAIN},
      {"31;44", style(Colour::pc(4), Colour::pc(1))},
      {"91;104", style(Colour::pc(12), Colour::pc(9))},
      {"38;5;9", style(Colour::pc(12))},  // the first sixteen are the PC's
      {"38;5;196", style(Colour::indexed(196))},
      {"38:5:196", style(Colour::indexed(196))},
      {"48;5;232", style(T, Colour::indexed(232))},
      {"48:5:232", style(T, Colour::indexed(232))},
      {"38;2;1;2;3", style(Colour::rgb(1, 2, 3))},
      {"38:2::1:2:3", style(Colour::rgb(1, 2, 3))},
      {"38:2:1:2:3", style(Colour::rgb(1, 2, 3))},
      {"38;2:1:2:3", style(Colour::rgb(1, 2, 3))},
      {"48;2;255;128;0;4", style(T, Colour::rgb(255, 128, 0), ATTR_UNDERLINE)},
      {"48:2::255:128:0;1", style(T, Colour::rgb(255, 128, 0), ATTR_BOLD)},
      {"38;5;300", PLAIN},                            // no such colour: the pen stays
      {"58;2;1;2;3;4", style(T, T, ATTR_UNDERLINE)},  // underline colour passed over
      {"58:5:9;3", style(T, T, ATTR_ITALIC)},
      {"38;5;196;39", PLAIN},
      {"48;2;1;2;3;49", PLAIN},
      // The PC's colours given by number are PC colours, 39 and 49 the terminal's;
      // grey on black is the terminal's own, as the PC's default always was drawn.
      {"37;40", PLAIN},
      {"37;44", style(Colour::pc(7), Colour::pc(1))},
      {"44", style(T, Colour::pc(1))},
      {"31;49", style(Colour::pc(4))},
  };
  for (const auto& c : cases) {
    FakePlatform p;
    tty(std::string("\x1b[") + c.sgr + "mX\x1b[K");
    EXPECT_EQ(screen_cell(0, 0), Cell(U'X', c.pen)) << "SGR " << c.sgr;
    EXPECT_EQ(screen_cell(0, 1).style(), c.pen) << "SGR " << c.sgr << " (an erase's blank)";
  }
}

}  // namespace
