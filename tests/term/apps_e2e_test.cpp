// A real full-screen program (vim, with line numbers, on a file of CJK, emoji,
// accents and combining marks) at the far side of the line, drawn by Larkpin and
// by tmux itself, compared character for character on the PC's screen and on
// larger ones that follow their pane.
#include <gtest/gtest.h>

#include <string>

#include "tests/support/build_paths.hpp"
#include "tests/support/scene_text.hpp"
#include "tests/support/temp_dir.hpp"
#include "tests/support/tmux_session.hpp"

namespace {

constexpr const char* TEXT =
    "plain ASCII text for the first line\n"
    "中文字符 and 日本語 wide characters\n"
    "emoji: ✅ ⚡ ⭐ 🚀 then text after them\n"
    "accents: café naïve e\xcc\x81 (a combining mark)\n"
    "box: ┌──┐ │ok│ └──┘\n";

struct Size {
  int cols, rows;
};

class AppsAgainstTmux : public ::testing::TestWithParam<Size> {};

TEST_P(AppsAgainstTmux, VimDrawsTheSameCharacters) {
  if (!tmux_available() || !have("socat") || !have("vim")) GTEST_SKIP() << "needs tmux, socat, vim";
  const Size size = GetParam();
  const bool pc = size.cols == 80 && size.rows == 25;
  TempDir dir;
  dir.write("text.txt", TEXT);
  const std::string program = "env TERM=xterm LINES=" + std::to_string(size.rows) +
                              " COLUMNS=" + std::to_string(size.cols) +
                              " vim -u NONE -i NONE -N -n -c 'set number' " + dir.path("text.txt");
  TmuxSession reference(program, size.cols, size.rows);
  ASSERT_TRUE(reference.wait_for_text("text.txt", 30000)) << reference.screen();
  ASSERT_TRUE(reference.wait_for_stable());
  ASSERT_NE(reference.screen().find("中文字符"), std::string::npos) << reference.screen();
  ASSERT_NE(reference.screen().find("🚀 then"), std::string::npos) << reference.screen();

  // On the line vim starts at the first line Larkpin sends, once Larkpin is up.
  dir.write("host.sh", "read x\nexec " + program + "\n");
  TmuxSession line("socat PTY,link=" + dir.path("port") + ",rawer EXEC:'sh " + dir.path("host.sh") +
                   "',pty,setsid,ctty,stderr");
  const std::string device = linked_terminal(dir.path("port"));
  ASSERT_EQ(device.rfind("/dev/pts/", 0), 0u) << device;
  TmuxSession larkpin("cd " + dir.path() + " && " + build_dir() + "/larkpin --utf8 --size=" +
                          (pc ? "80x25" : "auto") + " PTS/" + device.substr(9) + ":115200,N,8,1",
                      size.cols, pc ? size.rows : size.rows + 1);
  ASSERT_TRUE(larkpin.wait_for_text("Alt-X will end this program", 60000));
  larkpin.keys("Enter");
  ASSERT_TRUE(larkpin.wait_for_text("text.txt", 60000)) << larkpin.screen();
  ASSERT_TRUE(larkpin.wait_for_stable());
  EXPECT_EQ(trimmed_rows(larkpin.screen(), size.rows), trimmed_rows(reference.screen(), size.rows))
      << size.cols << "x" << size.rows;

  larkpin.text(":q!");
  larkpin.keys("Enter");
  EXPECT_TRUE(larkpin.wait_for_stable());
}

INSTANTIATE_TEST_SUITE_P(Sizes, AppsAgainstTmux,
                         ::testing::Values(Size{80, 25}, Size{132, 43}, Size{200, 50}),
                         [](const auto& info) {
                           return std::to_string(info.param.cols) + "x" +
                                  std::to_string(info.param.rows);
                         });

}  // namespace
