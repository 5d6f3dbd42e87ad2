#include "platform/screen/scrollback.hpp"

#include <algorithm>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <vector>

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
  first = (first + 1) % offsets.size();
  --count;
  ++dropped;
}

std::size_t encode(const ScreenRow& row, UCHAR* out) {
  int len = SCREEN_COLS;
  const Cell last = row[SCREEN_COLS - 1];
  const UCHAR fill = last.ch == ' ' ? last.attr : 0x07;
  while (len > 0 && row[len - 1] == Cell{' ', fill}) --len;
  UCHAR* p = out + HEADER;
  for (int i = 0; i < len; ++i) *p++ = row[i].ch;
  int runs = 0;
  for (int i = 0; i < len;) {
    int j = i + 1;
    while (j < len && row[j].attr == row[i].attr) ++j;
    *p++ = static_cast<UCHAR>(j - i);
    *p++ = row[i].attr;
    ++runs;
    i = j;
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
  UCHAR record[MAX_RECORD];
  const std::size_t size = encode(row, record);
  if (count == limit) drop_oldest();
  make_room(size);
  std::memcpy(bytes.data() + write_at, record, size);
  offsets[(first + count) % offsets.size()] = static_cast<std::uint32_t>(write_at);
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
  const std::size_t at = offsets[(first + static_cast<std::size_t>(n - dropped)) % offsets.size()];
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
