#include "term/cell.hpp"

#include <mutex>
#include <unordered_map>
#include <utility>
#include <vector>

#include "term/screen_colours.hpp"

UCHAR pc_nearest(Colour c) {
  switch (c.kind) {
    case Colour::Kind::pc:
      return c.r;
    case Colour::Kind::indexed:
      return static_cast<UCHAR>(xterm_to_pc_colour(c.r));
    case Colour::Kind::rgb:
      return rgb_to_pc_colour(c.r, c.g, c.b);
  }
  return 7;
}

UCHAR Style::pc_attr() const {
  UCHAR f = pc_nearest(fg), b = pc_nearest(bg);
  if (attrs & ATTR_BOLD) f |= 0x08;
  if (attrs & ATTR_BLINK) b |= 0x08;
  if (attrs & ATTR_INVERSE) std::swap(f, b);
  if (attrs & ATTR_INVISIBLE) f = b;
  return static_cast<UCHAR>(((b & 15) << 4) | (f & 15));
}

namespace {

// The clusters: their code points by number, and their numbers by code points.
struct Clusters {
  std::mutex mu;
  std::vector<std::u32string> points;
  std::unordered_map<std::u32string, std::uint32_t> numbers;
};

Clusters& clusters() {
  static auto* c = new Clusters;  // lives for the process: cells name its entries
  return *c;
}

constexpr std::size_t CLUSTER_POINTS = 8;

void append_utf8(std::string& out, char32_t u) {
  if (u < 0x80) {
    out += static_cast<char>(u);
  } else if (u < 0x800) {
    out += static_cast<char>(0xC0 | (u >> 6));
    out += static_cast<char>(0x80 | (u & 0x3F));
  } else if (u < 0x10000) {
    out += static_cast<char>(0xE0 | (u >> 12));
    out += static_cast<char>(0x80 | ((u >> 6) & 0x3F));
    out += static_cast<char>(0x80 | (u & 0x3F));
  } else {
    out += static_cast<char>(0xF0 | (u >> 18));
    out += static_cast<char>(0x80 | ((u >> 12) & 0x3F));
    out += static_cast<char>(0x80 | ((u >> 6) & 0x3F));
    out += static_cast<char>(0x80 | (u & 0x3F));
  }
}

}  // namespace

std::u32string cell_code_points(char32_t code) {
  if (code == CELL_WIDE_TAIL) return {};
  if (!(code & CELL_CLUSTER)) return std::u32string(1, code);
  Clusters& c = clusters();
  std::lock_guard<std::mutex> g(c.mu);
  const std::uint32_t n = code & ~CELL_CLUSTER;
  return n < c.points.size() ? c.points[n] : std::u32string(1, U' ');
}

char32_t cell_cluster_add(char32_t code, char32_t mark) {
  if (code == CELL_WIDE_TAIL) return code;
  std::u32string points = cell_code_points(code);
  if (points.size() >= CLUSTER_POINTS) return code;
  points += mark;
  Clusters& c = clusters();
  std::lock_guard<std::mutex> g(c.mu);
  if (auto it = c.numbers.find(points); it != c.numbers.end()) return CELL_CLUSTER | it->second;
  if (c.points.size() >= CLUSTER_LIMIT) return code;
  const auto n = static_cast<std::uint32_t>(c.points.size());
  c.points.push_back(points);
  c.numbers.emplace(std::move(points), n);
  return CELL_CLUSTER | n;
}

char32_t Cell::base() const {
  if (!(ch & CELL_CLUSTER)) return ch;
  if (ch == CELL_WIDE_TAIL) return 0;
  const std::u32string p = cell_code_points(ch);
  return p.empty() ? U' ' : p[0];
}

std::string cell_utf8(const Cell& c) {
  std::string out;
  for (char32_t u : cell_code_points(c.ch)) append_utf8(out, u);
  return out;
}
