/*
 * Computes a due time: first change 100, last 124, drawn 95 gives 125.
 */
#include "platform/linux/draw_pacing.hpp"

#include <algorithm>

long draw_due(long first_undrawn, long last_change, long last_draw) {
  if (first_undrawn - last_draw >= IDLE_MS) return first_undrawn;
  return std::min(last_change + QUIET_MS, first_undrawn + MAX_LAG_MS);
}
