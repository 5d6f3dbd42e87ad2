// A whole screen shown in place of the model while a view (the scrollback) is
// open. The model goes on taking every write underneath; the console draws the
// view instead of it until the view is taken down. Any thread may call these.
#pragma once

#include "term/screen_model.hpp"

// What a view shows: its cells and its cursor (hidden when row is negative).
struct ScreenView {
  ScreenCells cells{};
  int cursor_row = -1;
  int cursor_col = 0;
};

// Shows view in place of the model (replacing the view shown before, if any).
void screen_view_set(const ScreenView& view);
// Takes the view down: the model is shown again.
void screen_view_clear();
// Copies the view shown into *out; false when none is.
bool screen_view_get(ScreenView* out);
