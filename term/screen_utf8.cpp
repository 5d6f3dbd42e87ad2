#include "term/screen_utf8.hpp"

int Utf8Decoder::take_held(UCHAR* out) {
  const int n = have;
  for (int k = 0; k < n; ++k) out[k] = bytes[k];
  have = 0;
  return n;
}
