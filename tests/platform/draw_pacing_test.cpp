// When the console draws: a change after an idle spell at once, a burst once it
// pauses or has waited its longest.
#include "platform/linux/draw_pacing.hpp"

#include <gtest/gtest.h>

#include <algorithm>

namespace {

TEST(DrawPacing, AnIdleLineIsDrawnAtOnceABurstWhenItPausesOrAtItsLongestWait) {
  struct Case {
    const char* name;
    long last_draw, first_undrawn, last_change, due;
  } cases[] = {
      {"echo_after_an_idle_spell", 1000, 1000 + IDLE_MS, 1000 + IDLE_MS, 1000 + IDLE_MS},
      {"long_after_the_last_draw", 0, 5000, 5003, 5000},
      {"change_soon_after_a_draw_waits_for_a_pause", 1000, 1002, 1002, 1002 + QUIET_MS},
      {"a_later_change_moves_the_pause_on", 1000, 1002, 1010, 1010 + QUIET_MS},
      {"a_burst_that_goes_on_waits_no_longer_than_the_lag", 1000, 1002, 1030, 1002 + MAX_LAG_MS},
  };
  for (const auto& c : cases)
    EXPECT_EQ(draw_due(c.first_undrawn, c.last_change, c.last_draw), c.due) << c.name;
}

// A continuous stream: changes every millisecond for a second, drawn when due.
// Draws stay a few dozen a second and no change waits longer than the lag.
TEST(DrawPacing, AStreamIsDrawnAboutFortyTimesASecondWithinTheLag) {
  long last_draw = -1000, first_undrawn = -1, last_change = -1;
  int draws = 0;
  long worst_wait = 0;
  for (long t = 0; t <= 1000; ++t) {
    if (first_undrawn < 0) first_undrawn = t;
    last_change = t;
    if (t >= draw_due(first_undrawn, last_change, last_draw)) {
      worst_wait = std::max(worst_wait, t - first_undrawn);
      ++draws;
      last_draw = t;
      first_undrawn = -1;
    }
  }
  EXPECT_GE(draws, 1000 / (MAX_LAG_MS + 2));
  EXPECT_LE(draws, 1000 / MAX_LAG_MS + 2);
  EXPECT_LE(worst_wait, MAX_LAG_MS);
}

}  // namespace
