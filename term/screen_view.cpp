/*
 * Keeps one copied screen and a flag under a mutex, so views are copied in and out whole and a
 * reader never gets half of one.
 */
#include "term/screen_view.hpp"

#include <mutex>

namespace {
std::mutex view_mu;
ScreenView shown;     // guarded by view_mu
bool active = false;  // guarded by view_mu
}  // namespace

void screen_view_set(const ScreenView& view) {
  std::lock_guard<std::mutex> g(view_mu);
  shown = view;
  active = true;
}

void screen_view_clear() {
  std::lock_guard<std::mutex> g(view_mu);
  active = false;
}

bool screen_view_get(ScreenView* out) {
  std::lock_guard<std::mutex> g(view_mu);
  if (!active) return false;
  *out = shown;
  return true;
}
