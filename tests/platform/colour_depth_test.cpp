// The colour numbers the console asks the user's terminal for, on terminals of
// 8, 16, 256 and direct colours.
#include "platform/linux/colour_depth.hpp"

#include <gtest/gtest.h>

namespace {

// Checks the two steps from a colour to the number sent to the terminal: the depth is chosen from
// the terminfo colour count and RGB flag, then each colour is turned into the nearest one that
// depth has. Counts between two depths fall to the lower, as 88 does to sixteen, and the flag
// outranks a count of 256.
TEST(ColourDepth, TerminfoColoursAndTheRgbFlagGiveTheDepth) {
  EXPECT_EQ(colour_depth(0, false), ColourDepth::none);
  EXPECT_EQ(colour_depth(8, false), ColourDepth::eight);
  EXPECT_EQ(colour_depth(16, false), ColourDepth::sixteen);
  EXPECT_EQ(colour_depth(88, false), ColourDepth::sixteen);
  EXPECT_EQ(colour_depth(256, false), ColourDepth::indexed256);
  EXPECT_EQ(colour_depth(256, true), ColourDepth::direct);
  EXPECT_EQ(colour_depth(0x1000000, false), ColourDepth::direct);
}

TEST(ColourDepth, EachColourAsNearAsTheTerminalShowsIt) {
  using D = ColourDepth;
  // One colour and the number expected at each depth. PC numbers swap the red and blue bits of the
  // terminal's, so 4 becomes 1, and 12 becomes 9, or 1 where there is no bright half. In the 256
  // colours, rgb 95,135,175 is cube levels 1,2,3: 16 + 36 + 2*6 + 3 = 67.
  struct Case {
    const char* name;
    Colour colour;
    int eight, sixteen, indexed, direct;
  } cases[] = {
      {"pc_red", Colour::pc(4), 1, 1, 1, 1},
      {"pc_bright_red", Colour::pc(12), 1, 9, 9, 0xFF0000},
      {"pc_blue", Colour::pc(1), 4, 4, 4, 4},
      {"pc_white", Colour::pc(15), 7, 15, 15, 0xFFFFFF},
      {"indexed_orange", Colour::indexed(208), 1, 9, 208, 0xFF8700},  // nearest: bright red
      {"indexed_grey", Colour::indexed(244), 7, 7, 244, 0x808080},
      {"rgb_exact_cube", Colour::rgb(95, 135, 175), 7, 7, 67, 0x5F87AF},  // nearest: grey
      {"rgb_off_cube", Colour::rgb(10, 20, 30), 0, 0, 233, 0x0A141E},
      {"rgb_pure_blue", Colour::rgb(0, 0, 255), 4, 4, 21, 0x0000FF},  // nearer dark blue
  };
  for (const auto& c : cases) {
    EXPECT_EQ(terminal_colour(D::eight, c.colour), c.eight) << c.name;
    EXPECT_EQ(terminal_colour(D::sixteen, c.colour), c.sixteen) << c.name;
    EXPECT_EQ(terminal_colour(D::indexed256, c.colour), c.indexed) << c.name;
    EXPECT_EQ(terminal_colour(D::direct, c.colour), c.direct) << c.name;
  }
}

}  // namespace
