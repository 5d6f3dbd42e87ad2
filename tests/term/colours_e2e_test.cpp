// The host's colours and attributes as tmux draws them itself: a pattern of the
// sixteen colours on the terminal's own background and foreground, xterm's 256
// as foreground and background, and underline, italic, dim, bold, blink, inverse
// and invisible on the terminal's own colours, drawn by Larkpin on a 256-colour
// terminal and by tmux, compared cell for cell with their attributes.
#include <gtest/gtest.h>

#include <sstream>
#include <string>
#include <vector>

#include "tests/support/build_paths.hpp"
#include "tests/support/scene_text.hpp"
#include "tests/support/temp_dir.hpp"
#include "tests/support/tmux_session.hpp"

namespace {

constexpr const char* PATTERN = R"(import os, sys
os.read(0, 1)
out = "\x1b[H\x1b[2J"
out += "".join("\x1b[%dmf%d\x1b[0m " % (c, c) for c in list(range(30, 38)) + list(range(90, 98))) + "\r\n"
out += "".join("\x1b[%dmb%d\x1b[0m " % (c, c) for c in list(range(40, 48)) + list(range(100, 108))) + "\r\n"
for row in range(16):
    out += "".join("\x1b[38;5;%dm%03d" % (n, n) for n in range(row * 16, row * 16 + 16)) + "\x1b[0m "
    out += "".join("\x1b[48;5;%dm  " % n for n in range(row * 16, row * 16 + 16)) + "\x1b[0m\r\n"
out += "\x1b[38:5:202mcolon\x1b[0m \x1b[48:5:27mforms\x1b[0m\r\n"
for sgr, name in ((1, "bold"), (2, "dim"), (3, "italic"), (4, "underline"), (5, "blink"),
                  (7, "inverse"), (8, "invisible"), ("1;31", "bold-red"), ("4;38;5;99", "ul-99")):
    out += "\x1b[%sm%s\x1b[0m " % (sgr, name)
out += "\r\nDONE\r\n"
os.write(1, out.encode())
os.read(0, 1)
)";

// A captured row (tmux's capture with escape sequences) as its cells: each
// character with the colours and attributes in force, as "c fg bg attrs". The
// same look is the same text however the capture reached it; xterm's colours
// 0-15 given as 38;5;N are the sixteen, as xterm draws them.
std::vector<std::string> cells_of(const std::string& row);

// As cells_of, with a colon form's empty colour space taken out first
// (38:2::r:g:b is 38;2;r;g;b).
std::vector<std::string> cells_of_rgb(std::string row) {
  for (std::size_t at; (at = row.find(":2::")) != std::string::npos;) row.replace(at, 4, ";2;");
  return cells_of(row);
}

std::vector<std::string> cells_of(const std::string& row) {
  std::vector<std::string> cells;
  std::string fg = "default", bg = "default";
  unsigned attrs = 0;
  const auto colour = [](const std::vector<int>& p, std::size_t& i, int base) {
    if (i + 4 < p.size() && p[i + 1] == 2) {
      std::string rgb = "#" + std::to_string(p[i + 2]) + "," + std::to_string(p[i + 3]) + "," +
                        std::to_string(p[i + 4]);
      i += 4;
      return rgb;
    }
    if (i + 2 < p.size() && p[i + 1] == 5) {
      const int n = p[i + 2];
      i += 2;
      return n < 8    ? std::to_string(base + n)
             : n < 16 ? std::to_string(base + 60 + n - 8)
                      : "i" + std::to_string(n);
    }
    return std::string("?");
  };
  for (std::size_t k = 0; k < row.size();) {
    if (row[k] == '\x1b' && k + 1 < row.size() && row[k + 1] == '[') {
      const std::size_t end = row.find('m', k);
      std::vector<int> p;
      std::string num;
      for (char c : row.substr(k + 2, end - k - 2) + ";") {
        if (c == ';' || c == ':') {
          p.push_back(num.empty() ? 0 : std::stoi(num));
          num.clear();
        } else {
          num += c;
        }
      }
      for (std::size_t i = 0; i < p.size(); ++i) {
        const int v = p[i];
        if (v == 0)
          fg = bg = "default", attrs = 0;
        else if (v >= 1 && v <= 9)
          attrs |= 1u << v;
        else if (v == 22)
          attrs &= ~((1u << 1) | (1u << 2));
        else if (v >= 23 && v <= 29)
          attrs &= ~(1u << (v - 20));
        else if ((v >= 30 && v <= 37) || (v >= 90 && v <= 97))
          fg = std::to_string(v);
        else if ((v >= 40 && v <= 47) || (v >= 100 && v <= 107))
          bg = std::to_string(v - 10);
        else if (v == 38)
          fg = colour(p, i, 30);
        else if (v == 48)
          bg = colour(p, i, 30);
        else if (v == 39)
          fg = "default";
        else if (v == 49)
          bg = "default";
      }
      k = end + 1;
      continue;
    }
    // A character of the row (a UTF-8 sequence whole).
    std::size_t n = 1;
    while (k + n < row.size() && (static_cast<unsigned char>(row[k + n]) & 0xC0) == 0x80) ++n;
    cells.push_back(row.substr(k, n) + " " + fg + " " + bg + " " + std::to_string(attrs));
    k += n;
  }
  // Blanks that end the row in the terminal's own look are no cells.
  while (!cells.empty() && cells.back() == "  default default 0") cells.pop_back();
  return cells;
}

// Runs a pattern script behind Larkpin (its terminal described by the
// environment settings env, TERM and the like, in a pane
// of 100 x 26 with --size=auto) and in tmux itself (100 x 25); both captures
// with their escape sequences, once the pattern has drawn DONE.
bool run_pattern(const char* pattern, const std::string& env, std::string* got,
                 std::string* expected) {
  TempDir dir;
  dir.write("pattern.py", pattern);
  const std::string program = "env TERM=xterm-256color python3 " + dir.path("pattern.py");
  TmuxSession reference(program, 100, 25);
  reference.keys("Enter");
  EXPECT_TRUE(reference.wait_for_text("DONE", 30000)) << reference.screen();

  TmuxSession line("socat PTY,link=" + dir.path("port") + ",rawer EXEC:'" + program +
                   "',pty,setsid,ctty,stderr");
  const std::string device = linked_terminal(dir.path("port"));
  EXPECT_EQ(device.rfind("/dev/pts/", 0), 0u) << device;
  TmuxSession larkpin("cd " + dir.path() + " && env " + env + " " + build_dir() +
                          "/larkpin --size=auto PTS/" + device.substr(9) + ":115200,N,8,1",
                      100, 26);
  if (!larkpin.wait_for_text("Alt-X will end this program", 60000)) return false;
  bool done = false;
  for (int i = 0; i < 20 && !done; ++i) {
    larkpin.keys("Enter");
    done = larkpin.wait_for_text("DONE", 3000);
  }
  EXPECT_TRUE(done) << larkpin.screen();
  EXPECT_TRUE(larkpin.wait_for_stable());
  EXPECT_TRUE(reference.wait_for_stable());
  *expected = reference.screen(true);
  *got = larkpin.screen(true);
  return done;
}

TEST(ColoursAgainstTmux, SameColoursAndAttributesInEveryCell) {
  if (!tmux_available() || !have("socat") || !have("python3"))
    GTEST_SKIP() << "needs tmux, socat, python3";
  std::string got, expected;
  ASSERT_TRUE(run_pattern(PATTERN, "TERM=tmux-256color", &got, &expected));
  for (int r = 0; r < 21; ++r)
    EXPECT_EQ(cells_of(screen_row(got, r)), cells_of(screen_row(expected, r))) << "row " << r;
  EXPECT_EQ(cells_of(screen_row(expected, 2)).at(1), "0 30 default 0");  // the parse works
}

// Direct colours, on a terminal that has them (xterm-direct, from ncurses-term),
// in both SGR forms, as foreground and background, with the dark eight beside.
constexpr const char* RGB_PATTERN = R"(import os
os.read(0, 1)
out = "\x1b[H\x1b[2J"
for row in range(8):
    out += "".join("\x1b[38;2;%d;%d;%dm#" % (row * 32, c * 8, 255 - c * 8) for c in range(32))
    out += "\x1b[0m "
    out += "".join("\x1b[48:2::%d:%d:%dm " % (c * 8, row * 32, 128) for c in range(32))
    out += "\x1b[0m \x1b[3%dmdark\x1b[0m\r\n" % row
out += "DONE\r\n"
os.write(1, out.encode())
os.read(0, 1)
)";

TEST(ColoursAgainstTmux, DirectColoursOnADirectColourTerminal) {
  if (!tmux_available() || !have("socat") || !have("python3"))
    GTEST_SKIP() << "needs tmux, socat, python3";
  if (command_output("infocmp xterm-direct >/dev/null 2>&1 && echo yes").find("yes") ==
      std::string::npos)
    GTEST_SKIP() << "needs the xterm-direct terminal type (ncurses-term)";
  // The type that has them, and a 256-colour type with COLORTERM=truecolor
  // (what most terminal windows set), which Larkpin draws as the first.
  for (const char* env : {"TERM=xterm-direct", "TERM=xterm-256color COLORTERM=truecolor"}) {
    std::string got, expected;
    ASSERT_TRUE(run_pattern(RGB_PATTERN, env, &got, &expected)) << env;
    for (int r = 0; r < 9; ++r)
      EXPECT_EQ(cells_of_rgb(screen_row(got, r)), cells_of_rgb(screen_row(expected, r)))
          << env << ", row " << r;
    EXPECT_NE(expected.find("38;2;"), std::string::npos) << expected;
    EXPECT_EQ(cells_of_rgb(screen_row(got, 0)).at(1), "# #0,8,247 default 0") << env << got;
  }
}

}  // namespace
