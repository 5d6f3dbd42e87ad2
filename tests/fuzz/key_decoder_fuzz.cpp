// libFuzzer target: any bytes a user's terminal may send, into the key decoder.
// The first two bytes choose UTF-8 and where the stream is cut; the rest is fed
// whole to one decoder and in pieces to another, with the Esc delay passing at
// the end. The terminal's bytes may be cut anywhere by a read, so both must give
// the same keys; and no byte gives more than one key.
#include <algorithm>
#include <cstdint>
#include <cstdlib>
#include <vector>

#include "platform/linux/key_decoder.hpp"

namespace {

bool same_keys(const std::vector<KBDKEYINFO>& a, const std::vector<KBDKEYINFO>& b) {
  if (a.size() != b.size()) return false;
  for (std::size_t i = 0; i < a.size(); ++i)
    if (a[i].chChar != b[i].chChar || a[i].chScan != b[i].chScan || a[i].fsState != b[i].fsState ||
        a[i].chUnicode != b[i].chUnicode)
      return false;
  return true;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size < 2) return 0;
  const bool utf8 = data[0] & 1;
  const std::size_t step = 1 + data[1] % 16;
  data += 2;
  size -= 2;

  KeyDecoder whole(utf8), pieces(utf8);
  std::vector<KBDKEYINFO> keys_whole, keys_pieces;
  whole.feed(data, size, keys_whole);
  whole.expire(keys_whole);
  for (std::size_t at = 0; at < size; at += step)
    pieces.feed(data + at, std::min(step, size - at), keys_pieces);
  pieces.expire(keys_pieces);

  if (whole.pending() || pieces.pending()) std::abort();
  if (keys_whole.size() > size) std::abort();
  if (!same_keys(keys_whole, keys_pieces)) std::abort();
  return 0;
}
