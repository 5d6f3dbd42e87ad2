/*
 * Hands back the bytes of an unfinished character and measures characters through a replaceable
 * width function, the built-in one by default.
 */
#include "term/screen_utf8.hpp"

int Utf8Decoder::take_held(UCHAR* out) {
  const int n = have;
  for (int k = 0; k < n; ++k) out[k] = bytes[k];
  have = 0;
  return n;
}

namespace {
CharWidthFn width_fn = builtin_char_width;
}  // namespace

void set_char_width(CharWidthFn fn) {
  width_fn = fn != nullptr ? fn : builtin_char_width;
}

int char_width(char32_t u) {
  const int w = width_fn(u);
  return w < 0 ? 1 : w;
}
