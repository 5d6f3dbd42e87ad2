// libFuzzer target: any byte stream a host may send, into the terminal's screen
// model. The first two bytes choose UTF-8 decoding, the screen's size and where
// the stream is cut;
// the rest is written whole to one model and in pieces to another. The host's
// writes may be cut anywhere, so both must end with the same cells, cursor and
// replies; and the cursor stays on the screen whatever arrives.
#include <algorithm>
#include <cstdint>
#include <cstdlib>
#include <string>

#include "term/screen_model.hpp"

namespace {

struct Watched {
  ScreenModel model;
  std::string replies;
  int bells = 0;
  Watched(bool utf8, bool wide) {
    model.set_utf8(utf8);
    if (wide) model.resize(43, 132);
    model.on_reply = [this](const char* text, std::size_t n) { replies.append(text, n); };
    model.on_bell = [this] { ++bells; };
  }
};

bool same(const Watched& a, const Watched& b) {
  return a.model.cells() == b.model.cells() && a.model.cursor_row() == b.model.cursor_row() &&
         a.model.cursor_col() == b.model.cursor_col() &&
         a.model.wrap_pending() == b.model.wrap_pending() &&
         a.model.screen_in_use() == b.model.screen_in_use() &&
         a.model.current_style() == b.model.current_style() && a.replies == b.replies &&
         a.bells == b.bells;
}

bool on_screen(const ScreenModel& m) {
  return m.cursor_row() >= 0 && m.cursor_row() < m.rows() && m.cursor_col() >= 0 &&
         m.cursor_col() < m.cols();
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size < 2) return 0;
  const bool utf8 = data[0] & 1;
  const bool wide = data[0] & 2;  // a screen of 132 x 43, not the PC's
  const std::size_t step = 1 + data[1] % 64;
  data += 2;
  size -= 2;

  Watched whole(utf8, wide), pieces(utf8, wide);
  whole.model.write_tty(data, size);
  for (std::size_t at = 0; at < size; at += step) {
    pieces.model.write_tty(data + at, std::min(step, size - at));
    if (!on_screen(pieces.model)) std::abort();
  }
  if (!on_screen(whole.model) || !same(whole, pieces)) std::abort();

  return 0;
}
