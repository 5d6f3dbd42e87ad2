#include "platform/screen/scrollback.hpp"

#include <algorithm>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <vector>

#if defined(__SSE2__)
#include <emmintrin.h>
#endif

namespace {

// A line's record in the byte ring: cell count, fill attribute of the cut blanks,
// number of attribute runs, the characters, then (length, attribute) per run.
constexpr std::size_t HEADER = 3;
constexpr std::size_t MAX_RECORD = HEADER + SCREEN_COLS + 2 * SCREEN_COLS;

std::size_t limit = SCROLLBACK_DEFAULT_LINES;
std::vector<UCHAR> bytes;            // the ring; allocated at the first push
std::vector<std::uint32_t> offsets;  // record offset of each kept line, a ring too
std::size_t first = 0;               // index in offsets of the oldest line
std::size_t count = 0;
std::size_t write_at = 0;
unsigned long long dropped = 0;  // number of the oldest line kept

std::size_t capacity_bytes() {
  return std::max(limit * BYTES_PER_LINE, 2 * MAX_RECORD);
}

void drop_oldest() {
  if (++first == offsets.size()) first = 0;
  --count;
  ++dropped;
}

static_assert(sizeof(Cell) == 2 && sizeof(ScreenRow) == 2 * SCREEN_COLS);

// Every row that scrolls off passes through here on the teletype path, so the
// two loops over the row go 8 and 16 cells at a time where the machine allows.

// Cells up to and including the last that is not blank.
int trimmed_length(const ScreenRow& row, Cell blank) {
#if defined(__SSE2__)
  static_assert(SCREEN_COLS % 8 == 0);
  const __m128i b = _mm_set1_epi16(static_cast<short>(blank.ch | (blank.attr << 8)));
  for (int block = SCREEN_COLS / 8 - 1; block >= 0; --block) {
    const __m128i v = _mm_loadu_si128(reinterpret_cast<const __m128i*>(row.data() + 8 * block));
    const int not_blank = ~_mm_movemask_epi8(_mm_cmpeq_epi16(v, b)) & 0xFFFF;
    if (not_blank != 0) return 8 * block + (31 - __builtin_clz(not_blank)) / 2 + 1;
  }
  return 0;
#else
  int len = SCREEN_COLS;
  while (len > 0 && row[len - 1] == blank) --len;
  return len;
#endif
}

// Copies the characters of the first len cells to chars (which has room for
// SCREEN_COLS); true when those cells all have attribute attr.
bool copy_chars(const ScreenRow& row, int len, UCHAR attr, UCHAR* chars) {
#if defined(__SSE2__)
  static_assert(SCREEN_COLS % 16 == 0);
  const __m128i low = _mm_set1_epi16(0x00FF);
  const __m128i high = _mm_set1_epi16(static_cast<short>(0xFF00));
  const __m128i a = _mm_set1_epi16(static_cast<short>(attr << 8));
  bool one_colour = true;
  for (int i = 0; i < len; i += 16) {
    const auto* p = reinterpret_cast<const __m128i*>(row.data() + i);
    const __m128i v0 = _mm_loadu_si128(p);
    const __m128i v1 = _mm_loadu_si128(p + 1);
    _mm_storeu_si128(reinterpret_cast<__m128i*>(chars + i),
                     _mm_packus_epi16(_mm_and_si128(v0, low), _mm_and_si128(v1, low)));
    const unsigned same =
        static_cast<unsigned>(_mm_movemask_epi8(_mm_cmpeq_epi16(_mm_and_si128(v0, high), a))) |
        static_cast<unsigned>(_mm_movemask_epi8(_mm_cmpeq_epi16(_mm_and_si128(v1, high), a))) << 16;
    const int cells = std::min(16, len - i);
    const unsigned wanted = cells == 16 ? ~0u : (1u << (2 * cells)) - 1;
    one_colour = one_colour && (same & wanted) == wanted;
  }
  return one_colour;
#else
  bool one_colour = true;
  for (int i = 0; i < len; ++i) {
    chars[i] = row[i].ch;
    one_colour = one_colour && row[i].attr == attr;
  }
  return one_colour;
#endif
}

std::size_t encode(const ScreenRow& row, UCHAR* out) {
  const Cell last = row[SCREEN_COLS - 1];
  const UCHAR fill = last.ch == ' ' ? last.attr : 0x07;
  const int len = trimmed_length(row, Cell{' ', fill});
  UCHAR* chars = out + HEADER;
  const bool one_colour = copy_chars(row, len, row[0].attr, chars);
  UCHAR* p = chars + len;
  int runs = 0;
  if (one_colour && len > 0) {
    *p++ = static_cast<UCHAR>(len);
    *p++ = row[0].attr;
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
  if (write_at + size > bytes.size()) {
    while (count > 0 && offsets[first] >= write_at) drop_oldest();
    write_at = 0;
  }
  while (count > 0 && offsets[first] >= write_at && offsets[first] < write_at + size) drop_oldest();
}

}  // namespace

bool take_scrollback_option(const char* arg) {
  static constexpr char NAME[] = "--scrollback=";
  if (arg == nullptr || std::strncmp(arg, NAME, sizeof NAME - 1) != 0) return false;
  const char* digits = arg + sizeof NAME - 1;
  if (*digits < '0' || *digits > '9') return false;
  char* end = nullptr;
  const unsigned long long n = std::strtoull(digits, &end, 10);
  if (*end != '\0' || n > SCROLLBACK_MAX_LINES) return false;
  scrollback_set_limit(static_cast<std::size_t>(n));
  return true;
}

void scrollback_set_limit(std::size_t lines) {
  limit = lines;
  std::vector<UCHAR>().swap(bytes);
  std::vector<std::uint32_t>().swap(offsets);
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
  if (bytes.empty()) {
    bytes.resize(capacity_bytes());
    offsets.resize(limit);
  }
  if (count == limit) drop_oldest();
  // Encoded in place when the largest record fits before the end, else aside.
  UCHAR aside[MAX_RECORD];
  const bool in_place = write_at + MAX_RECORD <= bytes.size();
  UCHAR* record = in_place ? bytes.data() + write_at : aside;
  // Encoding in place may overwrite the oldest records before they are dropped
  // below; nothing reads them in between.
  const std::size_t size = encode(row, record);
  make_room(size);
  if (record != bytes.data() + write_at) std::memcpy(bytes.data() + write_at, record, size);
  std::size_t slot = first + count;
  if (slot >= offsets.size()) slot -= offsets.size();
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
  if (slot >= offsets.size()) slot -= offsets.size();
  const std::size_t at = offsets[slot];
  const UCHAR* p = bytes.data() + at;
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
  return bytes.capacity() + offsets.capacity() * sizeof(std::uint32_t);
}
