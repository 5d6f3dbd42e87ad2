#include "term/scrollback.hpp"

#include <algorithm>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <memory>

#if defined(__SSE2__)
#include <emmintrin.h>
#endif

namespace {

// A line's record in the byte ring: cell count, fill attribute of the cut blanks,
// number of attribute runs, the characters, then (length, attribute) per run.
constexpr std::size_t HEADER = 3;
constexpr std::size_t MAX_RECORD = HEADER + SCREEN_COLS + 2 * SCREEN_COLS;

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

std::size_t capacity_bytes() {
  return std::max(limit * BYTES_PER_LINE, 2 * MAX_RECORD);
}

void drop_oldest() {
  if (++first == offsets_size) first = 0;
  --count;
  ++dropped;
}

static_assert(sizeof(Cell) == 2 && sizeof(ScreenRow) == 2 * SCREEN_COLS);

// Every row that scrolls off passes through here on the teletype path, so the
// row is looked at in one pass, 16 cells at a time, where the machine allows.

// What one look at a row finds.
struct RowScan {
  int len;          // cells up to and including the last that is not blank
  bool one_colour;  // every cell of the row has the first cell's attribute
};

// Copies the characters of all the row's cells to chars (room for SCREEN_COLS).
RowScan scan_row(const ScreenRow& row, Cell blank, UCHAR* chars) {
#if defined(__SSE2__)
  static_assert(SCREEN_COLS == 80);
  const __m128i b = _mm_set1_epi16(static_cast<short>(blank.ch | (blank.attr << 8)));
  const __m128i low_bytes = _mm_set1_epi16(0x00FF);
  const __m128i a = _mm_set1_epi16(static_cast<short>(row[0].attr << 8));
  const auto* p = reinterpret_cast<const __m128i*>(row.data());
  __m128i other_attr = _mm_setzero_si128();
  std::uint64_t blank_low = 0;  // bit i: cell i is blank
  unsigned blank_high = 0;      // ... cell 64 + i
#pragma GCC unroll 5
  for (int k = 0; k < 5; ++k) {
    const __m128i v0 = _mm_loadu_si128(p + 2 * k);
    const __m128i v1 = _mm_loadu_si128(p + 2 * k + 1);
    _mm_storeu_si128(reinterpret_cast<__m128i*>(chars + 16 * k),
                     _mm_packus_epi16(_mm_and_si128(v0, low_bytes), _mm_and_si128(v1, low_bytes)));
    other_attr =
        _mm_or_si128(other_attr, _mm_or_si128(_mm_andnot_si128(low_bytes, _mm_xor_si128(v0, a)),
                                              _mm_andnot_si128(low_bytes, _mm_xor_si128(v1, a))));
    const auto m = static_cast<unsigned>(
        _mm_movemask_epi8(_mm_packs_epi16(_mm_cmpeq_epi16(v0, b), _mm_cmpeq_epi16(v1, b))));
    if (k < 4)
      blank_low |= static_cast<std::uint64_t>(m) << (16 * k);
    else
      blank_high = m;
  }
  const bool one_colour =
      _mm_movemask_epi8(_mm_cmpeq_epi8(other_attr, _mm_setzero_si128())) == 0xFFFF;
  const unsigned high = ~blank_high & 0xFFFF;
  if (high != 0) return {64 + 32 - __builtin_clz(high), one_colour};
  return {~blank_low == 0 ? 0 : 64 - __builtin_clzll(~blank_low), one_colour};
#else
  int len = SCREEN_COLS;
  while (len > 0 && row[len - 1] == blank) --len;
  bool one_colour = true;
  for (int i = 0; i < SCREEN_COLS; ++i) {
    chars[i] = row[i].ch;
    one_colour = one_colour && row[i].attr == row[0].attr;
  }
  return {len, one_colour};
#endif
}

std::size_t encode(const ScreenRow& row, UCHAR* out) {
  const UCHAR first_attr = row[0].attr;  // read before the stores, which may alias it
  const Cell last = row[SCREEN_COLS - 1];
  const UCHAR fill = last.ch == ' ' ? last.attr : 0x07;
  UCHAR* chars = out + HEADER;
  const RowScan scan = scan_row(row, Cell{' ', fill}, chars);
  const int len = scan.len;
  UCHAR* p = chars + len;
  int runs = 0;
  if (scan.one_colour && len > 0) {
    *p++ = static_cast<UCHAR>(len);
    *p++ = first_attr;
    runs = 1;
  } else {
    for (int i = 0; i < len;) {
      int j = i + 1;
      while (j < len && row[j].attr == row[i].attr) ++j;
      *p++ = static_cast<UCHAR>(j - i);
      *p++ = row[i].attr;
      ++runs;
      i = j;
    }
  }
  out[0] = static_cast<UCHAR>(len);
  out[1] = fill;
  out[2] = static_cast<UCHAR>(runs);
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

void scrollback_push(const ScreenRow& row) {
  if (limit == 0) return;
  if (!bytes) {
    bytes_size = capacity_bytes();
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
  const std::size_t size = encode(row, record);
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
  const std::size_t at = offsets[slot];
  const UCHAR* p = bytes.get() + at;
  const int len = p[0];
  const UCHAR fill = p[1];
  const int runs = p[2];
  const UCHAR* chars = p + HEADER;
  const UCHAR* run = chars + len;
  int col = 0;
  for (int r = 0; r < runs; ++r) {
    const int k = run[2 * r];
    const UCHAR attr = run[2 * r + 1];
    for (int i = 0; i < k; ++i, ++col) out[col] = Cell{chars[col], attr};
  }
  for (; col < SCREEN_COLS; ++col) out[col] = Cell{' ', fill};
  return true;
}

std::size_t scrollback_bytes() {
  return bytes_size + offsets_size * sizeof(std::uint32_t);
}
