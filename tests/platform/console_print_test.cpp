// The program's messages on the screen: a line written over another leaves
// none of the other's tail.
#include "platform/console_print.hpp"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "platform/fake/fake_backend.hpp"
#include "tests/support/teletype_text.hpp"

namespace {

struct LineCase {
  const char* name;
  std::string before;                 // on the screen first (the host's or a message)
  std::vector<std::string> messages;  // then printed, one call each
  std::vector<std::string> rows;      // rows 0.. afterwards, trailing blanks cut
};

class MessageLines : public ::testing::TestWithParam<LineCase> {};

TEST_P(MessageLines, OverwriteClearsToTheEnd) {
  FakePlatform p;
  const LineCase& c = GetParam();
  tty(c.before);
  for (const std::string& m : c.messages) out_printf("%s", m.c_str());
  for (std::size_t r = 0; r < c.rows.size(); ++r)
    EXPECT_EQ(trimmed(static_cast<int>(r)), c.rows[r]) << "row " << r;
  // The messages' text itself is printed unchanged.
  std::string all;
  for (const std::string& m : c.messages) all += m;
  EXPECT_EQ(p.fake.out, all);
}

const std::string FULL_ROW = std::string(79, '-') + "|";

INSTANTIATE_TEST_SUITE_P(
    Table, MessageLines,
    ::testing::Values(
        LineCase{"result_over_a_longer_progress_line",
                 "",
                 {"\rz1024: 1024 of 1024 bytes, 81920 bytes/s, file 4 of 6    \r",
                  "\rz1024 sent whole: 1024 bytes                \r\n"},
                 {"z1024 sent whole: 1024 bytes", ""}},
        LineCase{"error_over_a_progress_line",
                 "",
                 {"\rf: 200 of 9000 bytes, 900 bytes/s, file 2 of 3    \r",
                  "\rError: timed out or too many errors  \r\n"},
                 {"Error: timed out or too many errors", ""}},
        LineCase{"line_after_a_line_end_on_a_used_row",
                 "one\r\nold text on the second row\x1b[H",
                 {"\r\nnew\r\n"},
                 {"one", "new", ""}},
        LineCase{"a_line_filling_the_row_keeps_its_last_glyph",
                 "",
                 {"\r" + FULL_ROW + "\r\n"},
                 {FULL_ROW, ""}},
        LineCase{
            "text_after_the_hosts_on_its_row_keeps_the_hosts", "login: ", {"abc"}, {"login: abc"}}),
    [](const auto& info) { return std::string(info.param.name); });

}  // namespace
