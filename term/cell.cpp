#include "term/cell.hpp"

#include <memory>
#include <mutex>
#include <unordered_map>
#include <utility>
#include <vector>

#include "term/screen_colours.hpp"

UCHAR pc_nearest(Colour c) {
  switch (c.kind) {
    case Colour::Kind::terminal:
      return 7;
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
  UCHAR f = pc_nearest(fg), b = bg.is_terminal() ? 0 : pc_nearest(bg);
  if (attrs & ATTR_BOLD) f |= 0x08;
  if (attrs & ATTR_BLINK) b |= 0x08;
  if (attrs & ATTR_INVERSE) std::swap(f, b);
  if (attrs & ATTR_INVISIBLE) f = b;
  return static_cast<UCHAR>(((b & 15) << 4) | (f & 15));
}

namespace {

// The styles: an array that only grows, so a number once given is read without
// a lock (it reached the reader through the screen lock or the same thread);
// new ones are added under styles_mu.
struct Styles {
  std::mutex mu;
  std::unique_ptr<Style[]> by_id = std::make_unique<Style[]>(STYLE_LIMIT);
  std::size_t count = 256;
  std::unordered_map<std::string, StyleId> ids;  // the style's bytes
  Styles() {
    for (int a = 0; a < 256; ++a) by_id[a] = Style::pc(static_cast<UCHAR>(a));
    by_id[PLAIN_STYLE] = Style{};  // grey on black is drawn in the terminal's own colours
  }
};

Styles& styles() {
  static auto* s = new Styles;  // lives for the process: cells name its entries
  return *s;
}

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

StyleId style_id(const Style& s) {
  if (s.attrs == 0 && s.fg.is_pc() && s.bg.is_pc())
    return static_cast<StyleId>((s.bg.r << 4) | s.fg.r);
  if (s == Style{}) return PLAIN_STYLE;
  // The same few styles come again and again: each thread remembers its last.
  thread_local Style last_style;
  thread_local StyleId last_id = PLAIN_STYLE;
  if (s == last_style) return last_id;
  Styles& t = styles();
  const std::string key(reinterpret_cast<const char*>(&s), sizeof s);
  StyleId id;
  {
    std::lock_guard<std::mutex> g(t.mu);
    if (auto it = t.ids.find(key); it != t.ids.end()) {
      id = it->second;
    } else if (t.count < STYLE_LIMIT) {
      id = static_cast<StyleId>(t.count);
      t.by_id[t.count++] = s;
      t.ids.emplace(key, id);
    } else {
      id = s.pc_attr();
    }
  }
  last_style = s, last_id = id;
  return id;
}

const Style& style_of(StyleId id) {
  return styles().by_id[id];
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
