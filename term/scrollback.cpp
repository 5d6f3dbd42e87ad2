#include "term/scrollback.hpp"

#include <algorithm>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <memory>

namespace {

// A line's record in the byte ring: its length in cells (up to the last that is
// not the fill), the fill style of the cut blanks, the number of style runs, the
// characters, then each run: its length and style. Numbers are varints of 7 bits
// a byte; a character is its code (a wide character's tail is 0); a style that is
// a PC attribute and nothing more is that byte, others are whole.
constexpr std::size_t STYLE_BYTES = 11;
constexpr std::size_t MAX_RECORD = 3 * 3 + 1 + STYLE_BYTES + SCREEN_COLS * (5 + 2 + STYLE_BYTES);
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

std::size_t capacity_bytes() {
  return std::max(limit * BYTES_PER_LINE, 2 * MAX_RECORD);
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

// A PC attribute with no more to it: its byte, else -1.
inline int pc_only(const Style& s) {
  if (s.attrs != 0 || !s.fg.is_pc() || !s.bg.is_pc()) return -1;
  return (s.bg.r << 4) | s.fg.r;
}

UCHAR* put_colour(UCHAR* p, Colour c) {
  *p++ = static_cast<UCHAR>(c.kind);
  *p++ = c.r, *p++ = c.g, *p++ = c.b;
  return p;
}

Colour get_colour(const UCHAR*& p) {
  Colour c{static_cast<Colour::Kind>(p[0]), p[1], p[2], p[3]};
  p += 4;
  return c;
}

UCHAR* put_whole_style(UCHAR* p, const Style& s) {
  p = put_colour(p, s.fg);
  p = put_colour(p, s.bg);
  *p++ = static_cast<UCHAR>(s.attrs), *p++ = static_cast<UCHAR>(s.attrs >> 8);
  return p;
}

Style get_whole_style(const UCHAR*& p) {
  Style s;
  s.fg = get_colour(p);
  s.bg = get_colour(p);
  s.attrs = static_cast<std::uint16_t>(p[0] | p[1] << 8);
  p += 2;
  return s;
}

std::size_t encode(const ScreenRow& row, UCHAR* out) {
  const Cell last = row[SCREEN_COLS - 1];
  const Style fill = last.ch == U' ' && last.width == 1 ? last.style : Style{};
  const Cell blank = Cell::blank(fill);
  int len = SCREEN_COLS;
  while (len > 0 && row[len - 1] == blank) --len;
  UCHAR* p = put_number(out, static_cast<std::uint32_t>(len));
  const int fill_pc = pc_only(fill);
  *p++ = fill_pc >= 0 ? 0 : 1;
  if (fill_pc >= 0)
    *p++ = static_cast<UCHAR>(fill_pc);
  else
    p = put_whole_style(p, fill);
  // The count of runs is known only at the end: room for the largest, one byte
  // (a row has fewer than 128 of them unless it is wider than 127).
  static_assert(SCREEN_COLS < 128);
  UCHAR* runs_at = p++;
  for (int i = 0; i < len; ++i) {
    const char32_t ch = row[i].ch;
    if (ch < 0x80 && ch != TAIL_CODE)
      *p++ = static_cast<UCHAR>(ch);
    else
      p = put_number(p, ch == CELL_WIDE_TAIL ? TAIL_CODE : static_cast<std::uint32_t>(ch));
  }
  int runs = 0;
  for (int i = 0; i < len;) {
    int j = i + 1;
    while (j < len && row[j].style == row[i].style) ++j;
    const int pc = pc_only(row[i].style);
    p = put_number(p, static_cast<std::uint32_t>((j - i) << 1 | (pc < 0 ? 1 : 0)));
    if (pc >= 0)
      *p++ = static_cast<UCHAR>(pc);
    else
      p = put_whole_style(p, row[i].style);
    ++runs;
    i = j;
  }
  *runs_at = static_cast<UCHAR>(runs);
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
  const UCHAR* p = bytes.get() + offsets[slot];
  const int len = static_cast<int>(get_number(p));
  const bool whole_fill = *p++ != 0;
  const Style fill = whole_fill ? get_whole_style(p) : Style::pc(*p++);
  const int runs = *p++;
  for (int col = 0; col < len; ++col) {
    const char32_t code = get_number(p);
    Cell& c = out[col];
    c.ch = code == TAIL_CODE ? CELL_WIDE_TAIL : code;
    c.width = 1;
    if (code == TAIL_CODE) {
      c.width = 0;
      if (col > 0) out[col - 1].width = 2;
    }
    c.zero = 0;
  }
  int col = 0;
  for (int r = 0; r < runs; ++r) {
    const std::uint32_t head = get_number(p);
    const Style style = (head & 1) ? get_whole_style(p) : Style::pc(*p++);
    for (std::uint32_t i = 0; i < head >> 1; ++i, ++col) out[col].style = style;
  }
  for (; col < SCREEN_COLS; ++col) out[col] = Cell::blank(fill);
  return true;
}

std::size_t scrollback_bytes() {
  return bytes_size + offsets_size * sizeof(std::uint32_t);
}
