// A small ncurses program on the far side of the line, drawn by Larkpin, against
// the same program drawn by tmux itself, cell for cell (the characters), for the
// terminal types a Linux host would be given.
#include <gtest/gtest.h>

#include <string>

#include "term/cp437.hpp"
#include "tests/support/build_paths.hpp"
#include "tests/support/scene_text.hpp"
#include "tests/support/temp_dir.hpp"
#include "tests/support/tmux_session.hpp"

namespace {

std::string scene_script() {
  return tool_text("curses_scene.py");
}

// tmux's screen with its line-drawing cells (between SO and SI in a capture with
// attributes) as the box characters they show; other escapes dropped.
std::string drawn_characters(const std::string& with_attributes) {
  static const char* const LINES[] = {"\u2518", "\u2510", "\u250c", "\u2514", "\u253c",
                                      "",       "",       "\u2500", "",       "",
                                      "\u251c", "\u2524", "\u2534", "\u252c", "\u2502"};
  std::string out;
  bool graphics = false;
  for (std::size_t i = 0; i < with_attributes.size(); ++i) {
    const char c = with_attributes[i];
    if (c == '\x1b' && i + 1 < with_attributes.size() && with_attributes[i + 1] == '[') {
      i += 2;
      while (i < with_attributes.size() &&
             !(with_attributes[i] >= 0x40 && with_attributes[i] <= 0x7e))
        ++i;
      continue;
    }
    if (c == '\x0e' || c == '\x0f') {
      graphics = c == '\x0e';
      continue;
    }
    if (graphics && c >= 'j' && c <= 'x' && *LINES[c - 'j'])
      out += LINES[c - 'j'];
    else
      out += c;
  }
  return out;
}

std::string utf8(char32_t u) {
  std::string s;
  if (u < 0x80) {
    s += static_cast<char>(u);
  } else if (u < 0x800) {
    s += static_cast<char>(0xC0 | (u >> 6));
    s += static_cast<char>(0x80 | (u & 0x3F));
  } else {
    s += static_cast<char>(0xE0 | (u >> 12));
    s += static_cast<char>(0x80 | ((u >> 6) & 0x3F));
    s += static_cast<char>(0x80 | (u & 0x3F));
  }
  return s;
}

// The ansi type describes a PC console: its line drawing is code page 437 bytes,
// which ncurses in a UTF-8 locale hands tmux as the Latin-1 characters of the
// same numbers. Shown as the PC shows those bytes.
std::string as_code_page_437(const std::string& text) {
  std::string out;
  for (std::size_t i = 0; i < text.size(); ++i) {
    const auto c = static_cast<unsigned char>(text[i]);
    if ((c == 0xC2 || c == 0xC3) && i + 1 < text.size()) {
      const auto latin1 = static_cast<UCHAR>(((c & 0x03) << 6) | (text[++i] & 0x3F));
      out += utf8(cp437_to_unicode(latin1));
    } else {
      out += static_cast<char>(c);
    }
  }
  return out;
}

// A terminal type on a screen of cols x rows: the PC's (--size=80x25 in a pane
// of its size), or a larger one that follows its pane (--size=auto in a pane one
// row taller, the status line's).
struct Scene {
  const char* term;
  int cols, rows;
};

class NcursesAgainstTmux : public ::testing::TestWithParam<Scene> {};

TEST_P(NcursesAgainstTmux, SameCharacters) {
  if (!tmux_available() || !have("socat") || !have("python3"))
    GTEST_SKIP() << "needs tmux, socat, python3";
  TempDir dir;
  const std::string script = scene_script();
  ASSERT_FALSE(script.empty());
  dir.write("scene.py", script);
  const Scene scene = GetParam();
  const std::string term = scene.term;
  const bool pc = term == "ansi";
  const bool auto_size = scene.cols != 80 || scene.rows != 25;
  const std::string program = "env TERM=" + term + " LINES=" + std::to_string(scene.rows) +
                              " COLUMNS=" + std::to_string(scene.cols) + " python3 " +
                              dir.path("scene.py");
  // What the line carries to Larkpin: a PC type's bytes as they are.
  const std::string host_program = pc ? "env LC_ALL=C LANG=C " + program : program;

  // The reference: tmux draws the program itself.
  TmuxSession reference(program, scene.cols, scene.rows);
  reference.keys("Enter");
  ASSERT_TRUE(reference.wait_for_text("DONE", 60000));
  ASSERT_TRUE(reference.wait_for_stable());

  // Larkpin on one pty of socat, the program on another.
  TmuxSession line("socat PTY,link=" + dir.path("port") + ",rawer EXEC:'" + host_program +
                   "',pty,setsid,ctty,stderr");
  const std::string device = linked_terminal(dir.path("port"));
  ASSERT_EQ(device.rfind("/dev/pts/", 0), 0u) << device;
  TmuxSession larkpin("cd " + dir.path() + " && " + build_dir() +
                          "/larkpin --size=" + (auto_size ? "auto" : "80x25") + " PTS/" +
                          device.substr(9) + ":19200,N,8,1",
                      scene.cols, auto_size ? scene.rows + 1 : scene.rows);
  // Wide margins: under the sanitizers on a loaded machine the start takes seconds.
  // The host draws nothing before its line, so the start line cannot be erased.
  ASSERT_TRUE(larkpin.wait_for_text("Alt-X will end this program", 60000));
  larkpin.keys("Enter");
  ASSERT_TRUE(larkpin.wait_for_text("DONE", 60000));
  ASSERT_TRUE(larkpin.wait_for_stable());
  std::string expected = drawn_characters(reference.screen(true));
  if (pc) expected = as_code_page_437(expected);
  EXPECT_EQ(trimmed_rows(larkpin.screen(), scene.rows), trimmed_rows(expected, scene.rows))
      << term << " " << scene.cols << "x" << scene.rows;
}

INSTANTIATE_TEST_SUITE_P(Terminals, NcursesAgainstTmux,
                         ::testing::Values(Scene{"vt100", 80, 25}, Scene{"xterm", 80, 25},
                                           Scene{"ansi", 80, 25}, Scene{"xterm", 132, 43},
                                           Scene{"xterm", 200, 50}),
                         [](const auto& info) {
                           return std::string(info.param.term) + "_" +
                                  std::to_string(info.param.cols) + "x" +
                                  std::to_string(info.param.rows);
                         });

}  // namespace
