// The history of lines that have scrolled off the top of the screen, with their
// colours, in a bounded ring.
//
// Lines are numbered from 0 for the first ever kept; numbers go on rising when old
// lines are dropped. Each line is stored with its trailing blanks cut off, so text
// lines cost little more than their characters; the store is limited both in lines
// (the setting) and in bytes (BYTES_PER_LINE for each line of the setting and each
// 80 columns of the screen's width when the first line came), so a history of
// lines full of colour changes holds fewer lines than the setting.
//
// Except scrollback_set_limit (main thread, before the other threads start), every call must be
// made with the screen lock held: from the model's hook or inside with_screen (screen_state.hpp).
#pragma once

#include <array>
#include <cstddef>

#include "term/screen_model.hpp"

inline constexpr std::size_t SCROLLBACK_DEFAULT_LINES = 10000;
inline constexpr std::size_t SCROLLBACK_MAX_LINES = 1000000;
inline constexpr std::size_t BYTES_PER_LINE = 96;

// Sets the number of lines kept and empties the history.
void scrollback_set_limit(std::size_t lines);
std::size_t scrollback_limit();

// Empties the history; numbering starts again at 0.
void scrollback_clear();

// Keeps the first cols cells of row as the newest line (rows of any width are
// kept), dropping the oldest ones when full.
void scrollback_push(const ScreenRow& row, int cols);

// Number of the oldest line kept, and one past the newest (equal when empty).
unsigned long long scrollback_begin();
unsigned long long scrollback_end();

// Copies line number n into out, blank (in its fill) past the line's own cells;
// false (out untouched) when it is not kept.
bool scrollback_line(unsigned long long n, ScreenRow& out);

// Bytes the history holds allocated (for benchmarks).
std::size_t scrollback_bytes();
