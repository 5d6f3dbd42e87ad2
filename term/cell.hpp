// One cell of the screen as the host drew it: a character (a code point, or a
// base with combining marks), its width, its colours as given (one of the sixteen
// PC colours, one of xterm's 256, or a direct colour) and its attributes.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <type_traits>

#include "platform/seam/os2_types.hpp"

// A colour as the host or the program gave it: the user's terminal's own (what
// SGR 0, 39 and 49 give), one of the sixteen in PC order (0 black, 1 blue, ... 7
// grey, 8-15 their bright forms), one of xterm's 256 in xterm's order (0-15 ANSI,
// 16-231 the cube, 232-255 the greys), or a direct colour.
struct Colour {
  enum class Kind : std::uint8_t { terminal, pc, indexed, rgb };
  Kind kind = Kind::terminal;
  std::uint8_t r = 0, g = 0, b = 0;  // pc and indexed: the number is r

  static constexpr Colour terminal() { return {}; }
  static constexpr Colour pc(int n) { return {Kind::pc, static_cast<std::uint8_t>(n & 15), 0, 0}; }
  static constexpr Colour indexed(int n) {
    return {Kind::indexed, static_cast<std::uint8_t>(n), 0, 0};
  }
  static constexpr Colour rgb(int red, int green, int blue) {
    return {Kind::rgb, static_cast<std::uint8_t>(red), static_cast<std::uint8_t>(green),
            static_cast<std::uint8_t>(blue)};
  }
  bool is_pc() const { return kind == Kind::pc; }
  bool is_terminal() const { return kind == Kind::terminal; }
  int number() const { return r; }
  bool operator==(const Colour&) const = default;
};

// A cell's attributes, any together.
enum CellAttr : std::uint16_t {
  ATTR_BOLD = 1,
  ATTR_DIM = 2,
  ATTR_ITALIC = 4,
  ATTR_UNDERLINE = 8,  // also double and curly underlines
  ATTR_BLINK = 16,
  ATTR_INVERSE = 32,
  ATTR_INVISIBLE = 64,
  ATTR_STRIKE = 128,
};

// How a cell's text looks: colours and attributes. The PC attribute byte of the
// program's own windows is one of these (Style::pc); so is the host's pen. The
// terminal's own colours stand for the PC's grey on black where a PC attribute
// is asked (pc_attr), and the two are one style (style_id).
struct Style {
  Colour fg, bg;  // the terminal's own
  std::uint16_t attrs = 0;

  // The PC attribute byte a: background in the high nibble, foreground in the low.
  static constexpr Style pc(UCHAR a) { return {Colour::pc(a & 15), Colour::pc(a >> 4), 0}; }
  // The PC attribute byte this style looks like: inverse swaps the colours,
  // invisible takes the background for the foreground, bold brightens a dark
  // foreground and blink a dark background, colours beyond the sixteen taken as
  // their nearest (pc_nearest) first, the terminal's own as grey on black.
  UCHAR pc_attr() const;
  bool operator==(const Style&) const = default;
};

// A style as cells name it: each distinct style is kept once for the process,
// so two cells look alike exactly when their numbers are equal. The 256 PC
// attributes are numbers 0-255 (Style::pc(a) is a); the others are numbered as
// they first come, up to STYLE_LIMIT; past that a new style takes its PC
// attribute's number (pc_attr). Any thread.
using StyleId = std::uint16_t;
inline constexpr std::size_t STYLE_LIMIT = 65536;
StyleId style_id(const Style& s);
// The style a number names (a number style_id gave).
const Style& style_of(StyleId id);

// The character codes a cell holds beyond plain code points.
inline constexpr char32_t CELL_WIDE_TAIL = 0xFFFFFFFF;  // the right half of a wide character
inline constexpr char32_t CELL_CLUSTER = 0x80000000;    // bit: a cluster's number (cell_cluster)

inline constexpr StyleId PLAIN_STYLE = 0x07;  // Style{}, and the PC's grey on black

struct Cell {
  constexpr Cell() = default;
  explicit Cell(char32_t c, const Style& s, std::uint8_t w = 1)
      : ch(c), style_id(::style_id(s)), width(w) {}
  constexpr explicit Cell(char32_t c) : ch(c) {}
  static constexpr Cell with_style_id(char32_t c, StyleId id, std::uint8_t w = 1) {
    Cell cell(c);
    cell.style_id = id;
    cell.width = w;
    return cell;
  }

  char32_t ch = U' ';  // a code point, CELL_WIDE_TAIL, or CELL_CLUSTER | cluster number
  StyleId style_id = PLAIN_STYLE;
  std::uint8_t width = 1;  // columns the character takes: 1, 2 (a wide one), 0 for its tail
  std::uint8_t zero = 0;   // keeps the record free of padding: rows compare as bytes

  const Style& style() const { return style_of(style_id); }
  void set_style(const Style& s) { style_id = ::style_id(s); }
  static Cell blank(const Style& s) { return Cell{U' ', s}; }
  // The code point of the character (its base, for a cluster).
  char32_t base() const;
  bool operator==(const Cell& o) const {
    return ch == o.ch && style_id == o.style_id && width == o.width;
  }
};
static_assert(sizeof(Cell) == 8 && std::has_unique_object_representations_v<Cell>);

// A character with combining marks: its code points, base first, kept once for
// the process and named by a number (at most CLUSTER_LIMIT are kept; past that a
// cluster keeps its base alone). Any thread.
inline constexpr std::uint32_t CLUSTER_LIMIT = 65536;
// The cell code of base followed by mark (an existing cluster code as base adds
// the mark to it). At most 8 code points a cluster: more marks are dropped.
char32_t cell_cluster_add(char32_t code, char32_t mark);
// The code points of a cell code (one for a plain code point).
std::u32string cell_code_points(char32_t code);
// The character of a cell as UTF-8 (its marks after it), empty for a wide tail.
std::string cell_utf8(const Cell& c);

// The PC colour nearest a colour (its own number for the sixteen).
UCHAR pc_nearest(Colour c);
