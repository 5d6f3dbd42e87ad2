#include "term/scrollback.hpp"

#include <algorithm>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <type_traits>

#if defined(__SSE2__)
#include <emmintrin.h>
#endif

namespace {

// A line's record in the byte ring: its length in cells (up to the last that is
// not the fill), the style of the cut blanks, the number of style runs, the
// characters, then each run: its length and style. Numbers are varints of 7 bits
// a byte; a character is its code (a wide character's tail is 0), a style its
// number (style_id: numbers last as long as the process).
constexpr std::size_t MAX_RECORD = 3 + 3 + 2 + MAX_SCREEN_COLS * (5 + 2 + 3);
constexpr char32_t TAIL_CODE = 0;

std::size_t limit = SCROLLBACK_DEFAULT_LINES;
// Allocated at the first push and left uninitialised, so pages are only taken as
// the history grows into them.
std::unique_ptr<UCHAR[]> bytes;  // the ring of records
std::size_t bytes_size = 0;
std::unique_ptr<std::uint32_t[]> offsets;  // record offset of each kept line, a ring too
std::size_t offsets_size = 0;
std::size_t first = 0;  // index in offsets of the oldest line
std::size_t count = 0;
std::size_t write_at = 0;
unsigned long long dropped = 0;  // number of the oldest line kept

// A wider screen's lines take more: the budget grows with the width of the
// screen at the first line kept.
std::size_t capacity_bytes(int cols) {
  const std::size_t per_line = BYTES_PER_LINE * static_cast<std::size_t>(std::max(cols, 80)) / 80;
  return std::max(limit * per_line, 2 * MAX_RECORD);
}

void drop_oldest() {
  if (++first == offsets_size) first = 0;
  --count;
  ++dropped;
}

inline UCHAR* put_number(UCHAR* p, std::uint32_t v) {
  while (v >= 0x80) {
    *p++ = static_cast<UCHAR>(v | 0x80);
    v >>= 7;
  }
  *p++ = static_cast<UCHAR>(v);
  return p;
}

inline std::uint32_t get_number(const UCHAR*& p) {
  std::uint32_t v = *p & 0x7F;
  for (int shift = 7; *p++ & 0x80; shift += 7) v |= static_cast<std::uint32_t>(*p & 0x7F) << shift;
  return v;
}

// Every row that scrolls off passes through here on the teletype's path, and
// most are text in one style: that row is found in one pass over its cells, two
// cells (16 bytes) at a time where the machine allows, and stored without the
// look at each character's code and each run.
static_assert(sizeof(Cell) == 8 && std::has_unique_object_representations_v<Cell>);

#if defined(__SSE2__)
inline __m128i two_cells(const Cell* c) {
  return _mm_loadu_si128(reinterpret_cast<const __m128i*>(c));
}
inline __m128i twice(const Cell& c) {
  std::uint64_t bits;
  std::memcpy(&bits, &c, sizeof bits);
  return _mm_set1_epi64x(static_cast<long long>(bits));
}
inline bool all_equal(__m128i a, __m128i b) {
  return _mm_movemask_epi8(_mm_cmpeq_epi8(a, b)) == 0xFFFF;
}

// The low bytes of the codes of cells c[0..15] stored at out (16 bytes), and the
// cells OR-ed together (codes_ascii says whether all sixteen were ASCII); their
// style numbers that differ from first's are OR-ed into differ.
inline __m128i pack16(const Cell* c, UCHAR* out, __m128i first, __m128i& differ) {
  const __m128i style_bytes = _mm_set_epi32(0xFFFF, 0, 0xFFFF, 0);  // the numbers
  __m128i four[4], codes = _mm_setzero_si128();
  for (int k = 0; k < 4; ++k) {
    const __m128i v0 = two_cells(c + 4 * k), v1 = two_cells(c + 4 * k + 2);
    differ = _mm_or_si128(differ, _mm_xor_si128(_mm_and_si128(v0, style_bytes), first));
    differ = _mm_or_si128(differ, _mm_xor_si128(_mm_and_si128(v1, style_bytes), first));
    codes = _mm_or_si128(codes, _mm_or_si128(v0, v1));
    four[k] = _mm_unpacklo_epi64(_mm_shuffle_epi32(v0, _MM_SHUFFLE(3, 1, 2, 0)),
                                 _mm_shuffle_epi32(v1, _MM_SHUFFLE(3, 1, 2, 0)));
  }
  _mm_storeu_si128(
      reinterpret_cast<__m128i*>(out),
      _mm_packus_epi16(_mm_packs_epi32(four[0], four[1]), _mm_packs_epi32(four[2], four[3])));
  return codes;
}
// A wide character's code is above ASCII, and its tail's too.
inline bool codes_ascii(__m128i codes) {
  const std::uint32_t high =
      static_cast<std::uint32_t>(_mm_cvtsi128_si32(codes)) |
      static_cast<std::uint32_t>(_mm_cvtsi128_si32(_mm_srli_si128(codes, 8)));
  return (high & ~0x7Fu) == 0;
}
#endif

// Cells up to and including the last that is not blank.
int length_before(const ScreenRow& row, int cols, const Cell& blank) {
  int len = cols;
#if defined(__SSE2__)
  // Eight cells a look: most rows end in a long run of blanks.
  const __m128i b = twice(blank);
  const Cell* r = row.data();
  while (len >= 8) {
    const __m128i same = _mm_and_si128(_mm_and_si128(_mm_cmpeq_epi8(two_cells(r + len - 8), b),
                                                     _mm_cmpeq_epi8(two_cells(r + len - 6), b)),
                                       _mm_and_si128(_mm_cmpeq_epi8(two_cells(r + len - 4), b),
                                                     _mm_cmpeq_epi8(two_cells(r + len - 2), b)));
    if (_mm_movemask_epi8(same) != 0xFFFF) break;
    len -= 8;
  }
  while (len >= 2 && all_equal(two_cells(r + len - 2), b)) len -= 2;
#endif
  while (len > 0 && row[len - 1] == blank) --len;
  return len;
}

// A character's code as the record keeps it, at p; returns the end.
inline UCHAR* put_code(UCHAR* p, char32_t ch) {
  if (ch < 0x80 && ch != TAIL_CODE) {
    *p = static_cast<UCHAR>(ch);
    return p + 1;
  }
  return put_number(p, ch == CELL_WIDE_TAIL ? TAIL_CODE : static_cast<std::uint32_t>(ch));
}

// The codes of a row's first len cells stored at p (which has room for 15 bytes
// past them), in one pass; one_style says whether all are in the first one's
// style. Returns the end. Text beyond ASCII is still mostly ASCII: sixteen cells
// of it are stored in one step, the others one by one (a code 0 is its one byte
// either way).
UCHAR* put_codes(const ScreenRow& row, int len, UCHAR* p, bool& one_style) {
  one_style = true;
  if (len == 0) return p;
  const Cell* r = row.data();
  int i = 0;
#if defined(__SSE2__)
  const __m128i first = _mm_and_si128(twice(r[0]), _mm_set_epi32(0xFFFF, 0, 0xFFFF, 0));
  __m128i differ = _mm_setzero_si128();
  for (; i + 16 <= len; i += 16) {
    if (codes_ascii(pack16(r + i, p, first, differ))) {
      p += 16;
      continue;
    }
    for (int k = i; k < i + 16; ++k) p = put_code(p, r[k].ch);
  }
  one_style = all_equal(differ, _mm_setzero_si128());
#endif
  for (; i < len; ++i) {
    one_style = one_style && r[i].style_id == r[0].style_id;
    p = put_code(p, r[i].ch);
  }
  return p;
}

std::size_t encode(const ScreenRow& row, int cols, UCHAR* out) {
  const Cell last = row[cols - 1];
  const StyleId fill = last.ch == U' ' && last.width == 1 ? last.style_id : PLAIN_STYLE;
  const int len = length_before(row, cols, Cell::with_style_id(U' ', fill));
  UCHAR* p = put_number(out, static_cast<std::uint32_t>(len));
  p = put_number(p, fill);
  // The count of runs is known only at the end: two bytes of room.
  static_assert(MAX_SCREEN_COLS < 0x10000);
  UCHAR* const runs_at = p;
  p += 2;
  bool one_style;
  p = put_codes(row, len, p, one_style);
  int runs = 0;
  for (int i = 0; i < len;) {
    int j = one_style ? len : i + 1;
    while (j < len && row[j].style_id == row[i].style_id) ++j;
    p = put_number(p, static_cast<std::uint32_t>(j - i));
    p = put_number(p, row[i].style_id);
    ++runs;
    i = j;
  }
  runs_at[0] = static_cast<UCHAR>(runs), runs_at[1] = static_cast<UCHAR>(runs >> 8);
  return static_cast<std::size_t>(p - out);
}

// Makes room for size bytes at write_at: wraps to the start when the end is too
// near (dropping the lines stored past this point), then drops the oldest lines
// while they lie where the new one goes.
void make_room(std::size_t size) {
  if (write_at + size > bytes_size) {
    while (count > 0 && offsets[first] >= write_at) drop_oldest();
    write_at = 0;
  }
  while (count > 0 && offsets[first] >= write_at && offsets[first] < write_at + size) drop_oldest();
}

}  // namespace

void scrollback_set_limit(std::size_t lines) {
  limit = lines;
  bytes.reset();
  offsets.reset();
  bytes_size = offsets_size = 0;
  scrollback_clear();
}

std::size_t scrollback_limit() {
  return limit;
}

void scrollback_clear() {
  first = count = write_at = 0;
  dropped = 0;
}

void scrollback_push(const ScreenRow& row, int cols) {
  if (limit == 0) return;
  if (!bytes) {
    bytes_size = capacity_bytes(cols);
    bytes.reset(new UCHAR[bytes_size]);
    offsets_size = limit;
    offsets.reset(new std::uint32_t[offsets_size]);
  }
  if (count == limit) drop_oldest();
  // Encoded in place when the largest record fits there without touching a
  // kept line (the encoder writes past the record's end), else aside. The
  // nearest kept line past write_at, if any, is the oldest.
  UCHAR aside[MAX_RECORD];
  const bool in_place =
      write_at + MAX_RECORD <= bytes_size &&
      (count == 0 || offsets[first] < write_at || offsets[first] >= write_at + MAX_RECORD);
  UCHAR* record = in_place ? bytes.get() + write_at : aside;
  const std::size_t size = encode(row, std::clamp(cols, 1, MAX_SCREEN_COLS), record);
  make_room(size);
  if (record != bytes.get() + write_at) std::memcpy(bytes.get() + write_at, record, size);
  std::size_t slot = first + count;
  if (slot >= offsets_size) slot -= offsets_size;
  offsets[slot] = static_cast<std::uint32_t>(write_at);
  ++count;
  write_at += size;
}

unsigned long long scrollback_begin() {
  return dropped;
}

unsigned long long scrollback_end() {
  return dropped + count;
}

bool scrollback_line(unsigned long long n, ScreenRow& out) {
  if (n < dropped || n >= dropped + count) return false;
  std::size_t slot = first + static_cast<std::size_t>(n - dropped);
  if (slot >= offsets_size) slot -= offsets_size;
  const UCHAR* p = bytes.get() + offsets[slot];
  const int len = static_cast<int>(get_number(p));
  const auto fill = static_cast<StyleId>(get_number(p));
  const int runs = p[0] | p[1] << 8;
  p += 2;
  for (int col = 0; col < len; ++col) {
    const char32_t code = get_number(p);
    out[col] = Cell::with_style_id(code == TAIL_CODE ? CELL_WIDE_TAIL : code, PLAIN_STYLE,
                                   code == TAIL_CODE ? 0 : 1);
    if (code == TAIL_CODE && col > 0) out[col - 1].width = 2;
  }
  int col = 0;
  for (int r = 0; r < runs; ++r) {
    const std::uint32_t k = get_number(p);
    const auto style = static_cast<StyleId>(get_number(p));
    for (std::uint32_t i = 0; i < k; ++i, ++col) out[col].style_id = style;
  }
  for (; col < MAX_SCREEN_COLS; ++col) out[col] = Cell::with_style_id(U' ', fill);
  return true;
}

std::size_t scrollback_bytes() {
  return bytes_size + offsets_size * sizeof(std::uint32_t);
}
