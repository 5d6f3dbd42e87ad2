// When the console draws a change of the screen: at once when the terminal has
// shown nothing new for a while (a typed key's echo, a prompt), else, while
// changes keep coming (a burst), once they pause or have waited long enough.
// A pure function of times on one millisecond clock; any thread.
#pragma once

// Nothing drawn for IDLE_MS: the next change is drawn at once.
inline constexpr long IDLE_MS = 10;
// In a burst: drawn once the changes pause for QUIET_MS, and at least every
// MAX_LAG_MS while they go on.
inline constexpr long QUIET_MS = 3;
inline constexpr long MAX_LAG_MS = 25;

// The time at which the undrawn changes are due to be drawn, given when the first
// of them and the last of them came and when the screen was last drawn.
long draw_due(long first_undrawn, long last_change, long last_draw);
