// Teletype writes into the screen model: controls, wrap, scroll, escape
// sequences (whole, split and malformed) and the status report reply.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "platform/console.hpp"
#include "platform/fake/fake_backend.hpp"
#include "platform/keyboard.hpp"
#include "tests/support/teletype_text.hpp"

namespace {

// Both numbers count from 0, while the escape sequences in the inputs count from 1: after
// "\x1b[5;10H" the cursor is at row 4, col 9.
struct Cursor {
  USHORT row, col;
};
// Asks the console anew at each call, so a test may call it again after more output. The casts
// spell out the narrowing, which brace initialisation would otherwise refuse from a wider type.
Cursor cursor() {
  const CursorState s = console_cursor();
  return Cursor{static_cast<USHORT>(s.row), static_cast<USHORT>(s.col)};
}

// One input and the screen it must leave. Rows that a case does not list are not looked at, so an
// empty list, as in "huge_parameters_are_capped", checks the cursor alone; to prove a row blank,
// list it as "".
struct TtyCase {
  const char* name;
  // A std::string so that it can carry a NUL. Such an input must be built with its length, as
  // std::string("a\0b", 3) is; from the bare literal the string would end after "a".
  std::string input;
  std::vector<std::string> rows;  // expected text of rows 0.. (trailing blanks cut)
  int row, col;                   // expected cursor
};

// Holds no state of its own: the platform is made in the test's body, so each case has its own.
class Teletype : public ::testing::TestWithParam<TtyCase> {};

TEST_P(Teletype, Writes) {
  // Made before any output, as the expected rows and cursors count on a blank screen with the
  // cursor at row 0, col 0.
  FakePlatform p;
  const TtyCase& c = GetParam();
  tty(c.input);
  // A row that differs does not end the loop, so one run shows all the listed rows that are wrong.
  for (std::size_t r = 0; r < c.rows.size(); ++r)
    EXPECT_EQ(trimmed(static_cast<int>(r)), c.rows[r]) << "row " << r;
  EXPECT_EQ(cursor().row, c.row);
  EXPECT_EQ(cursor().col, c.col);
}

// One full row. The 80th character leaves the cursor at column 79 with the wrap still pending;
// only a further character moves on. So "y" after it lands on row 1, and "\r\n" after it goes down
// one row, not two.
const std::string ROW80(80, 'x');
// What the alignment fill leaves in a row. Its case sets the region to rows 3 to 5 and then looks
// at rows 0 and 1, so it also shows that the fill reaches outside the region and sends the cursor
// home.
const std::string ROW80_E(80, 'E');

// A literal is broken after \x1b or \x07 where the next character is a hex digit, because a hex
// escape swallows all hex digits that follow. The names become test names and must stay unique. To
// trace "cursor_moves": x at row 4, col 9 leaves col 10; two up, y goes to row 2, col 10; three
// down, z to row 5, col 11; four back from 12, w to col 8; two on from 9, v to col 11, over the z,
// and the cursor ends at 12.
INSTANTIATE_TEST_SUITE_P(
    Cases, Teletype,
    ::testing::Values(
        TtyCase{"plain", "hello", {"hello"}, 0, 5},
        TtyCase{"cr_lf", "ab\r\ncd", {"ab", "cd"}, 1, 2},
        TtyCase{"lf_keeps_column", "ab\ncd", {"ab", "  cd"}, 1, 4},
        TtyCase{"backspace_stops_at_0", "ab\b\b\bX", {"Xb"}, 0, 1},
        TtyCase{"tab_stops", "a\tb\tc", {"a       b       c"}, 0, 17},
        TtyCase{"tab_at_end_stays_in_row",
                std::string(78, '.') + "\t\tZ",
                {std::string(78, '.') + " Z"},
                0,
                79},
        TtyCase{"controls_are_glyphs_del_is_nothing",
                std::string("a\x01\x7f\xdb\x0b", 5),
                {"a\x01\xdb\x0b"},
                0,
                4},
        TtyCase{"nul_draws_nothing", std::string("a\0b", 3), {"ab"}, 0, 2},
        TtyCase{"so_si_switch_between_g0_and_g1", "\x1b)0a\x0eq\x0fq", {"a\xc4q"}, 0, 3},
        TtyCase{"dec_graphics_draw_a_box",
                "\x1b(0lqk\r\nx x\r\nmqj\x1b(Bq",
                {"\xda\xc4\xbf", "\xb3 \xb3", "\xc0\xc4\xd9q"},
                2,
                4},
        TtyCase{"other_sets_are_ascii", "\x1b(0\x1b(Aq\x1b)0\x1b)Bq\x0eq\x0f", {"qqq"}, 0, 3},
        TtyCase{
            "scroll_up_in_region", "1\r\n2\r\n3\r\n4\x1b[2;3r\x1b[S", {"1", "3", "", "4"}, 0, 0},
        TtyCase{
            "scroll_down_in_region", "1\r\n2\r\n3\r\n4\x1b[2;3r\x1b[T", {"1", "", "2", "4"}, 0, 0},
        TtyCase{"scroll_counts_whole_screen", "1\r\n2\r\n3\x1b[2S", {"3", ""}, 2, 1},
        TtyCase{"cr_inside_csi_acts_and_sequence_goes_on", "abc\x1b[\r2Cx", {"abx"}, 0, 3},
        TtyCase{"lf_inside_csi", "ab\x1b[1\nCx", {"ab", "   x"}, 1, 4},
        TtyCase{"bs_inside_csi", "abc\x1b[\b1Dx", {"axc"}, 0, 2},
        TtyCase{"so_inside_escape", "\x1b)0\x1b\x0e[2Cq", {"  \xc4"}, 0, 3},
        TtyCase{"origin_mode_counts_from_region",
                "\x1b[5;10r\x1b[?6h\x1b[1;1Hx\x1b[99;1Hz\x1b[?6l\x1b[1;1Hy",
                {"y", "", "", "", "x", "", "", "", "", "z"},
                0,
                1},
        TtyCase{"insert_mode_shifts_the_line", "abc\x1b[4h\x1b[1GX\x1b[4lY", {"XYbc"}, 0, 2},
        TtyCase{"tab_stops_set_and_cleared",
                "\x1b[3g\x1b[5G\x1bH\r\tx\r\n\x1b[9G\x1bH\x1b[17G\x1bH\x1b[9G\x1b[g\r\t\ty",
                {"    x", "                y"},
                1,
                17},
        TtyCase{"alignment_fill", "ab\x1b[3;5r\x1b#8", {ROW80_E, ROW80_E}, 0, 0},
        TtyCase{"repeat_last_glyph", "a\x1b[3b", {"aaaa"}, 0, 4},
        TtyCase{"wrap_after_column_79", ROW80 + "y", {ROW80, "y"}, 1, 1},
        TtyCase{"full_row_then_crlf_is_one_line", ROW80 + "\r\nz", {ROW80, "z"}, 1, 1},
        TtyCase{"wrap_off_overwrites_last",
                "\x1b[?7l" + ROW80 + "yz",
                {ROW80.substr(0, 79) + "z"},
                0,
                79},
        TtyCase{"cursor_moves",
                "\x1b[5;10Hx\x1b[2Ay\x1b[3Bz\x1b[4Dw\x1b[2Cv",
                {"", "", "          y", "", "         x", "        w  v"},
                5,
                12},
        TtyCase{"moves_stop_at_edges", "\x1b[99A\x1b[99D#\x1b[99B\x1b[99C$", {"#"}, 24, 79},
        TtyCase{"position_defaults_and_f", "abc\x1b[Hz\x1b[2;3fq", {"zbc", "  q"}, 1, 3},
        TtyCase{"column_and_row", "\x1b[5Gc\x1b[3dr", {"    c", "", "     r"}, 2, 6},
        TtyCase{"erase_line_modes", "abcdef\x1b[3G\x1b[K", {"ab"}, 0, 2},
        TtyCase{"erase_line_start", "abcdef\x1b[3G\x1b[1K", {"   def"}, 0, 2},
        TtyCase{"erase_line_all", "abcdef\x1b[2K", {""}, 0, 6},
        TtyCase{"erase_display_below", "aa\r\nbb\r\ncc\x1b[2;2H\x1b[J", {"aa", "b", ""}, 1, 1},
        TtyCase{"erase_display_above", "aa\r\nbb\r\ncc\x1b[2;1H\x1b[1J", {"", " b", "cc"}, 1, 0},
        TtyCase{"erase_display_all_homes", "aa\r\nbb\x1b[2J", {"", ""}, 0, 0},
        TtyCase{"erase_chars", "abcdef\x1b[2G\x1b[3X", {"a   ef"}, 0, 1},
        TtyCase{"insert_delete_chars", "abcdef\x1b[2G\x1b[2@\x1b[4G\x1b[P", {"a  cdef"}, 0, 3},
        TtyCase{"save_restore_csi", "ab\x1b[s\x1b[10;10Hq\x1b[uc", {"abc"}, 0, 3},
        TtyCase{"save_restore_esc",
                "ab\x1b"
                "7\x1b[10;10Hq\x1b"
                "8c",
                {"abc"},
                0,
                3},
        TtyCase{"insert_delete_lines",
                "1\r\n2\r\n3\x1b[2H\x1b[L\x1b[4H\x1b[M",
                {"1", "", "2", ""},
                3,
                0},
        TtyCase{"reverse_index_at_top_scrolls", "a\x1bMb", {" b", "a"}, 0, 2},
        TtyCase{"scroll_region", "\x1b[2;3r\x1b[3Hx\ny\x1b[r", {"", "x", " y"}, 0, 0},
        TtyCase{
            "split_sequence_is_joined", std::string("\x1b[") + "1" + ";5H" + "k", {"    k"}, 0, 5},
        TtyCase{"unknown_sequences_vanish",
                "a\x1b[?2004h\x1b[>c\x1b[1$pb\x1b]0;title\x07"
                "c"
                "\x1bP1;2|x\x1b\\d\x1b(Be\x1b[38;2;1;2;3mf",
                {"abcdef"},
                0,
                6},
        TtyCase{"huge_parameters_are_capped",
                "\x1b[99999999999999999999;999999999999999Hz",
                {},
                24,
                79},
        TtyCase{"many_parameters",
                "\x1b[1;1;1;1;1;1;1;1;1;1;1;1;1;1;1;1;1;1;1;1;1;1;1;1;1mok",
                {"ok"},
                0,
                2},
        TtyCase{"cancel_abandons_sequence", "\x1b[12\x18ok", {"ok"}, 0, 2},
        TtyCase{"esc_inside_csi_restarts", "\x1b[12\x1b[3Gok", {"  ok"}, 0, 4}),
    [](const auto& info) { return std::string(info.param.name); });

TEST(TeletypeScreen, LineFeedOnLastRowScrollsInCurrentAttribute) {
  FakePlatform p;
  // Row 25 of the sequence is row 24 here, the last one, so the final line feed has to scroll. The
  // blue background is still set at that moment, and the row that comes in takes it: background 1
  // and foreground 7 make 0x17.
  tty("top\x1b[25H\x1b[44mbottom\n");
  // Written on row 24 and moved up by one.
  EXPECT_EQ(trimmed(23), "bottom");
  EXPECT_EQ(trimmed(0), "");            // "top" scrolled off
  EXPECT_EQ(screen_attr(24, 0), 0x17);  // new row: blue background, grey text
  EXPECT_EQ(cursor().row, 24);
}

// SGR counts red as 1 and blue as 4, the PC attribute the other way round, so 31 gives 0x04 and 34
// gives 0x01. For "33;44", yellow is red plus green, 4 + 2 = 6, on blue, 1, which makes 0x16. Bold
// adds 8 to the foreground: "1;32" is 0x0A. Blink and a bright background share the top bit: "5"
// gives 0x87 and "104" gives 0x97.
TEST(TeletypeScreen, AttributesFollowPcColourOrder) {
  struct Case {
    const char* sgr;
    // High four bits background, low four bits foreground; 0x07 is the default that an empty SGR
    // returns to.
    UCHAR attr;
  } cases[] = {
      {"0", 0x07},       {"31", 0x04}, {"34", 0x01},   {"33;44", 0x16}, {"1;32", 0x0A},
      {"1;32;22", 0x02}, {"5", 0x87},  {"5;25", 0x07}, {"7", 0x70},     {"7;27", 0x07},
      {"8", 0x00},       {"91", 0x0C}, {"104", 0x97},  {"36;39", 0x07}, {"42;49", 0x07},
      {"38;5;9", 0x0C},  {"", 0x07},
  };
  for (const auto& c : cases) {
    FakePlatform p;
    // The sequence changes no cell by itself; the X is there to carry the attribute into the cell
    // read below.
    tty(std::string("\x1b[") + c.sgr + "mX");
    EXPECT_EQ(screen_attr(0, 0), c.attr) << "SGR " << c.sgr;
  }
}

// The answers to the host, as the reply sink received them.
std::string answers;
// Adds to what is there, so several replies to one input join in order. The text is taken by its
// length and need not end in a NUL.
void keep_answer(const char* text, std::size_t n) {
  answers.append(text, n);
}

// Catches the replies and offers a look at the keyboard queue, so a test can tell where an answer
// went. The sink has to be in place before the input is written, since the answers are collected
// while tty() runs.
class Answers : public ::testing::Test {
 protected:
  void SetUp() override {
    answers.clear();
    set_reply_sink(keep_answer);
  }
  // Without this, replies caused by later tests would still be added to the string.
  void TearDown() override { set_reply_sink(nullptr); }
  // Keys the answers left in the keyboard queue (there must be none).
  std::string typed() {
    // Empties the queue as it looks, so keys found in one case are not counted again in the next.
    // no_wait ends the loop on an empty queue instead of blocking; records without the
    // final-character flag are taken out but not added.
    std::string t;
    while (const auto k = read_key(KeyWait::no_wait))
      if (k->fbStatus & KBDTRF_FINAL_CHAR_IN) t += static_cast<char>(k->chChar);
    return t;
  }
  // As a member it is built before SetUp and destroyed after TearDown, so the sink is set and
  // removed while the platform exists.
  FakePlatform p_;
};

// The sizes belong together: 25 rows of 16 pixels are 400 and 80 columns of 8 are 640, with the
// height given first. With the wrap pending, the column is reported as 80, not 81. In origin mode
// the row is counted from the region's top, so screen row 7 in a region from row 5 is answered as
// 3.
TEST_F(Answers, GoToTheReplySinkAndNeverToTheKeyboard) {
  struct Case {
    const char* name;
    std::string input;
    // Empty where the host must get silence. Of the four secondary-attributes requests only the
    // first two are answered, hence the same reply twice.
    std::string answer;
  } cases[] = {
      {"position", "\x1b[7;12H\x1b[6n", "\x1b[7;12R"},
      {"position_with_pending_wrap", "\x1b[3;1H" + ROW80 + "\x1b[6n", "\x1b[3;80R"},
      {"position_in_origin_mode", "\x1b[5;20r\x1b[?6h\x1b[3;4H\x1b[6n", "\x1b[3;4R"},
      {"attributes", "\x1b[c", "\x1b[?1;2c"},
      {"attributes_zero", "\x1b[0c", "\x1b[?1;2c"},
      {"secondary_attributes_as_xterm", "\x1b[>c\x1b[>0c\x1b[>1c\x1b[1c",
       "\x1b[>0;95;0c\x1b[>0;95;0c"},
      {"size_in_characters", "\x1b[18t", "\x1b[8;25;80t"},
      {"screen_size_in_characters", "\x1b[19t", "\x1b[9;25;80t"},
      {"size_in_pixels", "\x1b[14t", "\x1b[4;400;640t"},
      {"cell_size_in_pixels", "\x1b[16t", "\x1b[6;16;8t"},
      {"other_window_operations_unanswered", "\x1b[21t\x1b[8;30;100t\x1b[t", ""},
      {"status", "\x1b[5n", "\x1b[0n"},
  };
  for (const auto& c : cases) {
    // The reset below does not touch this string, so the last case's answer would otherwise stand
    // before this one's.
    answers.clear();
    // All cases share the fixture's platform, so a full reset, ESC c, comes first; otherwise the
    // region and origin mode of "position_in_origin_mode" would carry into the cases after it.
    tty("\x1b"
        "c" +
        c.input);
    EXPECT_EQ(answers, c.answer) << c.name;
    // Checked even where an answer is expected: a reply that also reached the keyboard queue would
    // look like something the user typed.
    EXPECT_EQ(typed(), "") << c.name;
  }
}

TEST(TeletypeScreen, CursorKeyAndKeypadModesFollowTheHost) {
  FakePlatform p;
  EXPECT_FALSE(screen_cursor_keys_application());
  tty("\x1b[?1h");
  EXPECT_TRUE(screen_cursor_keys_application());
  tty("\x1b[?1l");
  EXPECT_FALSE(screen_cursor_keys_application());
  // Switched on once more, so that the reset has a mode to end.
  tty("\x1b[?1h\x1b"
      "c");  // a reset ends it
  EXPECT_FALSE(screen_cursor_keys_application());
  EXPECT_FALSE(screen_keypad_application());
  tty("\x1b=");
  EXPECT_TRUE(screen_keypad_application());
  tty("\x1b>");
  EXPECT_FALSE(screen_keypad_application());
  // The keypad mode is a separate one from the cursor keys' and gets the same check.
  tty("\x1b=\x1b"
      "c");
  EXPECT_FALSE(screen_keypad_application());
}

// The input comes in two parts so that a character can be cut between reads; second is empty where
// the first part says it all. The expected row is in code page 437 bytes, so \x82 stands for the é
// that arrived as \xc3\xa9.
struct Utf8Case {
  const char* name;
  std::string first, second;  // two reads
  std::string row;            // expected start of row 0 (code page 437)
  int col;
};

class TeletypeUtf8 : public ::testing::TestWithParam<Utf8Case> {};

TEST_P(TeletypeUtf8, DecodesAcrossReads) {
  FakePlatform p;
  screen_set_utf8(true);
  const Utf8Case& c = GetParam();
  // Two calls on purpose: the bytes of an unfinished character have to be kept from the first to
  // the second.
  tty(c.first);
  tty(c.second);
  // Compares only as many characters as the case gives, so the blanks up to column 80 need not be
  // written out.
  EXPECT_EQ(screen_row_text(0).substr(0, c.row.size()), c.row);
  EXPECT_EQ(cursor().col, c.col);
  // Reached even when a check above fails, as EXPECT does not leave the test; the UTF-8 setting is
  // not left on for whatever runs next.
  screen_set_utf8(false);
}

// Bytes that form no valid character are shown one by one as code page 437 glyphs, and a valid
// character without a glyph there becomes \xfe. In "control_cuts_and_acts" the return cuts a
// character short: its two bytes are drawn in columns 2 and 3, the cursor goes to column 0, and X
// replaces the a, which leaves the cursor at 1.
INSTANTIATE_TEST_SUITE_P(
    Cases, TeletypeUtf8,
    ::testing::Values(Utf8Case{"two_bytes", "caf\xc3\xa9", "!", "caf\x82!", 5},
                      Utf8Case{"split_two_bytes", "caf\xc3", "\xa9!", "caf\x82!", 5},
                      Utf8Case{"split_three_bytes", "\xe2", "\x94\x80\xe2\x94\x82", "\xc4\xb3", 2},
                      Utf8Case{"symbol_glyph", "\xe2\x98\xba", "", "\x01", 1},
                      Utf8Case{"four_bytes_stand_in", "\xf0\x9d", "\x84\x9ex", "\xfex", 2},
                      Utf8Case{"wide_takes_two_cells", "\xe4\xb8\xad", "x", "\xfe x", 3},
                      Utf8Case{"no_cp437_glyph", "\xe2\x82\xac", "", "\xfe", 1},
                      Utf8Case{"combining_mark_joins_the_cell_before", "e\xcc\x81", "x", "ex", 2},
                      Utf8Case{"cut_short_shows_bytes", "\xc3(", "", "\xc3(", 2},
                      Utf8Case{"lone_continuation", "\x80", "\xff", "\x80\xff", 2},
                      Utf8Case{"overlong", "\xc0\xaf", "", "\xc0\xaf", 2},
                      Utf8Case{"surrogate", "\xed\xa0", "\x80", "\xed\xa0\x80", 3},
                      Utf8Case{"control_cuts_and_acts", "ab\xe2\x94", "\rX", "Xb\xe2\x94", 1}),
    [](const auto& info) { return std::string(info.param.name); });

// A wide character that would start in the last column goes whole to the next
// line; with wrap off it takes the last two columns.
TEST(TeletypeScreen, AWideCharacterIsNeverSplitAtTheLineEnd) {
  const std::string wide = "\xe4\xb8\xad";
  // A wide character fills two cells: the lead holds the character with a 2, the tail holds
  // CELL_WIDE_TAIL with a 0.
  const Cell lead{U'\u4e2d', Style{}, 2}, tail{CELL_WIDE_TAIL, Style{}, 0}, a{U'a'}, blank{};
  // After 79 letters one column is left, so the character moves to row 1, columns 0 and 1, and
  // column 79 stays blank. After 78 it just fits and the cursor stays at 79. With wrap off, it
  // steps back to column 78 and replaces the letter there.
  struct Case {
    std::string before;
    std::vector<Cell> row0_end, row1;  // row 0's last two cells, row 1's first three
    int row, col;
  } cases[] = {
      {std::string(79, 'a'), {a, blank}, {lead, tail, blank}, 1, 2},
      {std::string(80, 'a'), {a, a}, {lead, tail, blank}, 1, 2},
      {std::string(78, 'a'), {lead, tail}, {blank, blank, blank}, 0, 79},
      {"\x1b[?7l" + std::string(79, 'a'), {lead, tail}, {blank, blank, blank}, 0, 79},
  };
  for (const auto& c : cases) {
    FakePlatform p;
    screen_set_utf8(true);
    tty(c.before + wide);
    // The length of the text before is enough to name a failing case: 79, 80, 78, and 84 with the
    // five characters that turn wrap off.
    EXPECT_EQ((std::vector<Cell>{screen_cell(0, 78), screen_cell(0, 79)}), c.row0_end)
        << c.before.size();
    EXPECT_EQ((std::vector<Cell>{screen_cell(1, 0), screen_cell(1, 1), screen_cell(1, 2)}), c.row1)
        << c.before.size();
    EXPECT_EQ(cursor().row, c.row) << c.before.size();
    EXPECT_EQ(cursor().col, c.col) << c.before.size();
    screen_set_utf8(false);
  }
}

TEST(TeletypeScreen, BellRingsAndHostCursorVisibilityIsKept) {
  FakePlatform p;
  tty("a\x07\x1b[?25l");
  EXPECT_EQ(p.fake.bells, 1);
  // The bell takes no cell: the one after the a is still blank.
  EXPECT_EQ(screen_row_text(0).substr(0, 2), "a ");
  // Starts as the opposite of what is expected, so the check passes only if the model really gave
  // the answer.
  bool shown = true;
  with_screen([&](ScreenModel& m) { shown = m.cursor_shown_by_host(); });
  EXPECT_FALSE(shown);
  tty("\x1b[?25h");
  with_screen([&](ScreenModel& m) { shown = m.cursor_shown_by_host(); });
  EXPECT_TRUE(shown);
}

// A sequence may be cut at any byte by the way the reads fall, so the parser must keep its whole
// state between writes: colours, parameters, a title, private modes.
TEST(TeletypeScreen, EverySplitPointOfAMixedStreamGivesTheSameScreen) {
  const std::string stream =
      "\x1b[2J\x1b[1;33;44mHead\x1b[0m\r\n\x1b[3;5Hmid\x1b]2;t\x07\x1b[K\x1b[2;1H\x1b[?25l"
      "\x1b[38;5;2mg\x1b[6n";
  ScreenCells whole{};
  {
    // In a block of its own, so this platform is gone before the loop makes the next; the cells
    // are copied out to whole while it still exists.
    FakePlatform p;
    tty(stream);
    with_screen([&](ScreenModel& m) { whole = m.cells(); });
  }
  // From 1 to one less than the size, so neither part is ever empty.
  for (std::size_t cut = 1; cut < stream.size(); ++cut) {
    FakePlatform p;
    tty(stream.substr(0, cut));
    tty(stream.substr(cut));
    ScreenCells got{};
    with_screen([&](ScreenModel& m) { got = m.cells(); });
    // On a failure this reports just the split point, not the contents of two screens.
    EXPECT_TRUE(got == whole) << "split at " << cut;
  }
}

TEST(CellOperations, RectangleReadAndWrittenBackIsUnchanged) {
  FakePlatform p;
  // Row r is filled with the letter 'A' + r in colour r % 8, so a row put back in the wrong place
  // shows. No line ends are needed: the 80th character leaves the wrap pending and the next row's
  // text takes it up, while after row 24 nothing follows that could scroll.
  for (int r = 0; r < 25; ++r)
    tty("\x1b[" + std::to_string(30 + r % 8) + "m" + std::string(80, static_cast<char>('A' + r)));
  std::vector<std::string> before;
  before.reserve(25);
  // Text and attributes joined in one string, so one comparison covers both.
  for (int r = 0; r < 25; ++r) before.push_back(screen_row_text(r) + screen_row_attrs(r));
  // Twice as wide as what fits from column 60; only the first 20 cells of each row are filled by
  // the read.
  Cell save[10][40];
  for (int r = 0; r < 10; ++r)
    EXPECT_EQ(console_read_cells(5 + r, 60, save[r]), 20);  // cut at the row end
  // Asks for 30 cells where 20 are left. If the other 10 ran on into the next row, the comparison
  // at the end would find them in its first columns.
  for (int r = 5; r < 15; ++r) console_fill(r, 60, Cell::blank(Style::pc(0x3E)), 30);
  // Proves that the rectangle was really overwritten; without it, a fill that did nothing would
  // let the test pass.
  EXPECT_EQ(screen_attr(5, 79), 0x3E);
  // Writes back only the 20 cells that were read, as the rest of each saved row was never filled
  // from the screen.
  for (int r = 0; r < 10; ++r) console_write_cells(5 + r, 60, std::span<const Cell>(save[r], 20));
  // All 25 rows, not only the ten saved, so damage outside the rectangle shows too.
  for (int r = 0; r < 25; ++r) EXPECT_EQ(screen_row_text(r) + screen_row_attrs(r), before[r]);
}

TEST(CellOperations, WritesAreCutAtTheRowEnd) {
  FakePlatform p;
  const UCHAR attr = 0x1E;
  // Columns 77 to 79 take "abc"; "def" is dropped.
  console_write_text(0, 77, "abcdef", Style::pc(attr));
  console_write_chars(1, 78, "XYZ");
  EXPECT_EQ(screen_row_text(0).substr(77), "abc");
  // The start of the next row is still blank, so the cut text did not wrap.
  EXPECT_EQ(screen_row_text(1).substr(0, 3), "   ");
  EXPECT_EQ(screen_row_text(1).substr(78), "XY");
  EXPECT_EQ(screen_attr(1, 78), 0x07);  // characters only: attribute kept
  EXPECT_EQ(screen_attr(0, 79), 0x1E);
  console_write_chars(25, 0, "off");  // off the screen: ignored
  console_set_cursor_shape(CursorShape{0, 15});
  EXPECT_EQ(console_cursor_shape(), (CursorShape{0, 15}));
}

}  // namespace
