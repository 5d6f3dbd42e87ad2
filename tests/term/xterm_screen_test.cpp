// What the teletype does for xterm's hosts: the alternate screen (1049, 1047, 47)
// with the cursor and the history, the column switch, the moves E F ` a e, VT and
// FF inside a sequence, the near glyphs of characters outside code page 437, the
// 256-colour and direct-colour SGR, and the program's own text over a host's
// unfinished sequence.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "platform/console.hpp"
#include "platform/console_print.hpp"
#include "platform/fake/fake_backend.hpp"
#include "term/screen_colours.hpp"
#include "term/scrollback.hpp"
#include "tests/support/teletype_text.hpp"

namespace {

std::vector<std::string> rows(int n) {
  std::vector<std::string> out;
  out.reserve(static_cast<std::size_t>(n));
  for (int r = 0; r < n; ++r) out.push_back(trimmed(r));
  return out;
}

std::pair<int, int> cursor() {
  const CursorState s = console_cursor();
  return {s.row, s.col};
}

unsigned long long history_lines() {
  unsigned long long n = 0;
  with_screen([&](ScreenModel&) { n = scrollback_end() - scrollback_begin(); });
  return n;
}

struct ScreenCase {
  const char* name;
  std::string input;
  std::vector<std::string> top;  // rows 0.. shown afterwards (trailing blanks cut)
  int row, col;                  // the cursor
  int screen;                    // the screen in use
};

class AlternateScreen : public ::testing::TestWithParam<ScreenCase> {};

TEST_P(AlternateScreen, SwitchesAsXterm) {
  FakePlatform p;
  const ScreenCase& c = GetParam();
  tty("main 1\r\nmain 2");
  tty(c.input);
  EXPECT_EQ(rows(static_cast<int>(c.top.size())), c.top);
  EXPECT_EQ(cursor(), std::make_pair(c.row, c.col));
  EXPECT_EQ(screen_in_use(), c.screen);
}

const std::string ON_1049 = "\x1b[?1049h", OFF_1049 = "\x1b[?1049l";

INSTANTIATE_TEST_SUITE_P(Cases, AlternateScreen,
                         ::testing::Values(
                             // 1049: the cursor saved and the alternate screen cleared on the way
                             // in; the main screen as it was, and the cursor, on the way out.
                             ScreenCase{"in_1049_clears_and_keeps_the_cursor",
                                        ON_1049 + "x",
                                        {"", "      x"},
                                        1,
                                        7,
                                        ALTERNATE_SCREEN},
                             ScreenCase{
                                 "out_1049_gives_the_main_screen_and_cursor_back",
                                 ON_1049 + "\x1b[2J\x1b[10;10Hdrawn\x1b[" + "5;5r\x1b[?1049l!",
                                 {"main 1", "main 2!"},
                                 1,
                                 7,
                                 MAIN_SCREEN},
                             ScreenCase{"in_1049_twice_still_a_fresh_screen",
                                        ON_1049 + "\x1b[Hold" + ON_1049,
                                        {""},
                                        0,
                                        3,
                                        ALTERNATE_SCREEN},
                             ScreenCase{"out_1049_on_the_main_screen_restores_the_saved_cursor",
                                        OFF_1049,
                                        {"main 1", "main 2"},
                                        0,
                                        0,
                                        MAIN_SCREEN},
                             // 47: only switches (the alternate screen keeps what was drawn, the
                             // cursor stays where it is).
                             ScreenCase{"47_keeps_the_alternate_screen_and_the_cursor",
                                        "\x1b[?47h\x1b[H\x1b[2Jkept\x1b[?47l\x1b[3;1Hx\x1b[?47h",
                                        {"kept", ""},
                                        2,
                                        1,
                                        ALTERNATE_SCREEN},
                             ScreenCase{"47_out_shows_main_with_the_cursor_moved",
                                        "\x1b[?47h\x1b[5;5H\x1b[?47l",
                                        {"main 1", "main 2"},
                                        4,
                                        4,
                                        MAIN_SCREEN},
                             // 1047: clears the alternate screen on the way out, saves no cursor.
                             ScreenCase{"1047_clears_on_the_way_out",
                                        "\x1b[?1047h\x1b[Hgone\x1b[?1047l\x1b[?47h",
                                        {""},
                                        0,
                                        4,
                                        ALTERNATE_SCREEN},
                             ScreenCase{"1047_in_keeps_what_47_drew",
                                        "\x1b[?47h\x1b[Hstays\x1b[?47l\x1b[?1047h",
                                        {"stays"},
                                        0,
                                        5,
                                        ALTERNATE_SCREEN},
                             // Each screen has its own saved cursor (ESC 7 / ESC 8).
                             ScreenCase{"saved_cursor_per_screen",
                                        "\x1b[1;3H\x1b"
                                        "7" +
                                            ON_1049 +
                                            "\x1b[9;9H\x1b"
                                            "7"
                                            "\x1b[H\x1b"
                                            "8"
                                            "a" +
                                            OFF_1049 +
                                            "\x1b"
                                            "8"
                                            "b",
                                        {"mabn 1", "main 2"},
                                        0,
                                        3,
                                        MAIN_SCREEN},
                             // A reset goes back to the main screen, blank.
                             ScreenCase{"reset_ends_the_alternate_screen",
                                        ON_1049 + "x\x1b"
                                                  "c",
                                        {"", ""},
                                        0,
                                        0,
                                        MAIN_SCREEN}),
                         [](const auto& info) { return std::string(info.param.name); });

TEST(AlternateScreenHistory, LinesScrolledOffItAreNotKept) {
  FakePlatform p;
  scrollback_set_limit(SCROLLBACK_DEFAULT_LINES);
  std::string lines;
  for (int i = 0; i < 40; ++i) lines += "line " + std::to_string(i) + "\r\n";
  tty(lines);
  const unsigned long long main_kept = history_lines();
  EXPECT_EQ(main_kept, 16u);                            // 41 rows written on 25
  tty(ON_1049 + lines + "\x1b[1;24r\x1b[24H" + lines);  // full screen and region scrolls
  EXPECT_EQ(history_lines(), main_kept);
  tty("\x1b[r" + OFF_1049 + lines);
  EXPECT_EQ(history_lines(), main_kept + 40);  // the main screen's go on being kept
  scrollback_set_limit(SCROLLBACK_DEFAULT_LINES);
}

struct MoveCase {
  const char* name;
  std::string input;
  std::vector<std::string> top;
  int row, col;
};

class XtermControls : public ::testing::TestWithParam<MoveCase> {};

TEST_P(XtermControls, MoveAsXterm) {
  FakePlatform p;
  const MoveCase& c = GetParam();
  tty(c.input);
  EXPECT_EQ(rows(static_cast<int>(c.top.size())), c.top);
  EXPECT_EQ(cursor(), std::make_pair(c.row, c.col));
}

INSTANTIATE_TEST_SUITE_P(
    Cases, XtermControls,
    ::testing::Values(
        MoveCase{"next_line", "\x1b[1;5Ha\x1b[2Eb", {"    a", "", "b"}, 2, 1},
        MoveCase{"next_line_stops_at_the_region",
                 "\x1b[3;5r\x1b[4;9H\x1b[9Ex",
                 {"", "", "", "", "x"},
                 4,
                 1},
        MoveCase{"previous_line", "\x1b[5;9Ha\x1b[3Fb\x1b[Fc", {"c", "b"}, 0, 1},
        MoveCase{"column_backquote", "abc\x1b[10`x\x1b[`y", {"ybc      x"}, 0, 1},
        MoveCase{"columns_forward_a",
                 "ab\x1b[3ax\x1b[99ay",
                 {"ab   x" + std::string(73, ' ') + "y"},
                 0,
                 79},
        MoveCase{"rows_down_e", "a\x1b[2eb\x1b[99ec", {"a", "", " b"}, 24, 3},
        MoveCase{
            "column_g_and_row_d_erase_x", "abcdef\x1b[2G\x1b[2X\x1b[2dz", {"a  def", " z"}, 1, 2},
        // VT and FF in a sequence are line feeds; outside one they are PC glyphs.
        MoveCase{"vt_and_ff_in_a_sequence",
                 "ab\x1b[\x0b"
                 "1C\x1b[\x0c"
                 "Cx\x0b\x0c",
                 {"ab", "", "    x\x0b\x0c"},
                 2,
                 7},
        // The 80/132-column switch clears, homes and ends the region; the screen stays
        // 80 columns wide.
        MoveCase{"column_switch_clears_homes_and_resets_the_region",
                 "abc\r\ndef\x1b[5;10r\x1b[?3hx\x1b[25H\n",
                 {"", ""},
                 24,
                 0},
        MoveCase{"column_switch_back", "abc\x1b[?3lx", {"x"}, 0, 1}),
    [](const auto& info) { return std::string(info.param.name); });

// The region really went: a line feed on row 10 (the old bottom) moves on.
TEST(XtermControls, ColumnSwitchEndsTheRegion) {
  FakePlatform p;
  tty("\x1b[1;10r\x1b[?3h\x1b[10Htop\n\nx");
  EXPECT_EQ(trimmed(9), "top");
  EXPECT_EQ(trimmed(11), "   x");
}

struct GlyphCase {
  const char* utf8;
  UCHAR glyph;
};

// The cell holds the character itself; a terminal without UTF-8 shows the
// nearest glyph (the fake's screen text is what such a terminal shows).
TEST(NearGlyphs, CharactersOutsideCodePage437TakeTheNearestGlyph) {
  const GlyphCase cases[] = {
      {"\u25bd", 0x1F}, {"\u25b3", 0x1E}, {"\u25b7", 0x10}, {"\u25c1", 0x11}, {"\u25c6", 0x04},
      {"\u25c7", 0x04}, {"\u256d", 0xDA}, {"\u256e", 0xBF}, {"\u256f", 0xD9}, {"\u2570", 0xC0},
      {"\u2501", 0xCD}, {"\u2503", 0xBA}, {"\u250f", 0xC9}, {"\u251b", 0xBC}, {"\u254b", 0xCE},
      {"\u251d", 0xC3}, {"\u2713", 0xFB}, {"\u2714", 0xFB}, {"\u201c", '"'},  {"\u201d", '"'},
      {"\u2019", '\''}, {"\u2018", '\''}, {"\u2026", 0xFA}, {"\u2014", '-'},  {"\u00c0", 'A'},
      {"\u258f", 0xB3}, {"\u25cf", 0x07}, {"\u2500", 0xC4}, {"\u2665", 0x03}, {"\u20ac", 0xFE},
      {"\u2800", 0xFE},
  };
  FakePlatform p;
  screen_set_utf8(true);
  for (const auto& c : cases) {
    tty(std::string("\x1b[H") + c.utf8);
    EXPECT_EQ(screen_char(0, 0), c.glyph) << c.utf8;
    EXPECT_EQ(cell_utf8(screen_cell(0, 0)), c.utf8);
    EXPECT_EQ(cursor().second, 1) << c.utf8;  // one cell each
  }
  screen_set_utf8(false);
}

// As xterm draws them: a bright colour is a colour of its own, which a later dark
// one replaces and SGR 22 leaves; bold brightens a dark one, whichever way it was
// set; the colon forms, and the cursor saved with its pen.
TEST(ExtendedColours, BrightColoursColonFormsAndTheSavedPen) {
  struct Case {
    const char* sgr;
    UCHAR attr;
  } cases[] = {
      {"91;31", 0x04},
      {"91m\x1b[31", 0x04},
      {"91;39", 0x07},
      {"38;5;9;31", 0x04},
      {"101;41", 0x47},
      {"101;49", 0x07},
      {"48;5;12;44", 0x17},
      {"91;22", 0x0C},
      {"5;101;25", 0xC7},
      {"1;38;5;1", 0x0C},
      {"1;91;22;31", 0x04},
      {"1;31;22", 0x04},
      {"38:2::0:0:255", 0x01},
      {"38:2:0:0:255", 0x01},
      {"38;2:0:0:255", 0x01},
      {"48:2::170:0:0", 0x47},
      {"38:2::0:0:255;1", 0x09},
      {"38:5:9", 0x0C},
      {"38;5:2", 0x02},
      {"31;4:0", 0x04},
      {"38:5;1", 0x0F},
      {"31m\x1b"
       "7\x1b[32m\x1b"
       "8\x1b[1",
       0x0C},
  };
  for (const auto& c : cases) {
    FakePlatform p;
    tty(std::string("\x1b[") + c.sgr + "mX");
    EXPECT_EQ(screen_attr(0, 0), c.attr) << "SGR " << c.sgr;
  }
}

TEST(ExtendedColours, MapToTheNearestPcColourWithBoldBright) {
  struct Case {
    const char* sgr;
    UCHAR attr;
  } cases[] = {
      {"38;5;196", 0x04},         // pure red: the PC's red
      {"38;5;196;1", 0x0C},       // bold brightens it
      {"38;5;52", 0x04},          // dark red
      {"38;5;231", 0x0F},         // white: bright already
      {"38;5;231;22", 0x0F},      // and stays bright without bold
      {"38;5;244", 0x07},         // mid grey
      {"38;5;240", 0x08},         // dark grey
      {"38;5;16;48;5;21", 0x10},  // black on blue
      {"48;5;226", 0xE7},         // yellow background
      {"38;2;255;255;0", 0x0E},   // direct yellow
      {"38;2;90;90;90", 0x08},    // direct dark grey
      {"38;2;0;170;0;48;2;0;0;170", 0x12},
      {"38;2;170;85;0;1", 0x0E},  // brown, bold: yellow, the PC's rule
      {"38;5;9", 0x0C},           // the first sixteen as before
      {"48;5;12", 0x97},
      {"38;2;1;2m\x1b[31", 0x04},  // cut short: ignored
      {"38;5;300;32", 0x02},       // out of range: no change, the rest applies
  };
  for (const auto& c : cases) {
    FakePlatform p;
    tty(std::string("\x1b[") + c.sgr + "mX");
    EXPECT_EQ(screen_attr(0, 0), c.attr) << "SGR " << c.sgr;
  }
  EXPECT_EQ(xterm_to_pc_colour(256), -1);
  EXPECT_EQ(rgb_to_pc_colour(-5, 400, -1), 2);  // cut to 0, 255, 0: nearer green than bright
  EXPECT_EQ(rgb_to_pc_colour(80, 255, 80), 10);
}

// The program's own text goes in with the parser in its plain state; the host's
// unfinished sequence is set aside and goes on after it.
TEST(OwnText, IsDrawnPlainAndTheHostsSequenceGoesOn) {
  struct Case {
    const char* name;
    std::string before, after;
    std::string row0;
  } cases[] = {
      {"lone_esc", "x\x1b", "[2Cz", "xDial command aborted.  z"},
      {"csi_with_parameters", "x\x1b[3", "1mz", "xDial command aborted.z"},
      {"osc_string", "x\x1b]0;ti", "tle\x07z", "xDial command aborted.z"},
      {"line_drawing_set", "\x1b(0q", "q\x1b(B",
       "\xc4"
       "Dial command aborted.\xc4"},
  };
  for (const auto& c : cases) {
    FakePlatform p;
    tty(c.before);
    err_printf("Dial command aborted.");
    tty(c.after);
    EXPECT_EQ(trimmed(0), c.row0) << c.name;
  }
  {
    FakePlatform p;  // a UTF-8 character cut by the message is joined after it
    screen_set_utf8(true);
    tty("x\xe2\x94");
    err_printf("!");
    tty("\x80");
    EXPECT_EQ(trimmed(0), "x!\xc4");
    screen_set_utf8(false);
  }
  {
    FakePlatform p;  // the colour the host asked for with its finished sequence stays
    tty("\x1b[31m\x1b[");
    err_printf("m");
    tty("1mz");
    EXPECT_EQ(screen_attr(0, 0), 0x04);
    EXPECT_EQ(screen_attr(0, 1), 0x0C);
  }
}

}  // namespace
