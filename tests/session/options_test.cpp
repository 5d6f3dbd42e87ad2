// Options before the port argument.
#include "session/options.hpp"

#include <gtest/gtest.h>

#include <ostream>
#include <string>
#include <vector>

#include "tests/support/param_name.hpp"

namespace {

// Runs take_options over a table of command lines and compares its result, its reason text and,
// where it accepts, the index of the first other argument and the action chosen. A row lists its
// arguments without the program name; the test puts "larkpin" in front, so a first of 1 means that
// no option was taken. The options are state outside the test, so they are reset before each call,
// and option_action() is read after it. In a refused row first and action are fillers and are not
// compared.
struct OptionCase {
  std::vector<std::string> args;  // after the program name
  USHORT result;
  int first;  // index of the first other argument, when accepted
  OptionAction action;
  const char* reason = "";
};

// gtest finds this by the argument's type and uses it to show the row in a failure message,
// instead of the struct's raw bytes.
void PrintTo(const OptionCase& c, std::ostream* os) {
  for (const auto& a : c.args) *os << a << ' ';
}

class OptionTable : public ::testing::TestWithParam<OptionCase> {};

TEST_P(OptionTable, ResultActionAndReason) {
  const OptionCase& c = GetParam();
  std::vector<std::string> text = {"larkpin"};
  text.insert(text.end(), c.args.begin(), c.args.end());
  // These pointers go into the strings of text, which must not grow or change from here on.
  std::vector<char*> argv;
  argv.reserve(text.size());
  for (auto& t : text) argv.push_back(t.data());
  reset_options();
  // No row expects -1, so an accepted call that leaves first unset fails.
  int first = -1;
  char reason[160] = "";
  EXPECT_EQ(take_options(static_cast<int>(argv.size()), argv.data(), &first, reason, sizeof reason),
            c.result);
  EXPECT_STREQ(reason, c.reason);
  if (c.result == 0) {
    EXPECT_EQ(first, c.first);
    EXPECT_EQ(option_action(), c.action);
  }
}

constexpr OptionAction RUN = OptionAction::RUN, HELP = OptionAction::HELP,
                       VERSION = OptionAction::VERSION, LIST = OptionAction::LIST;

// Indexes count the program name: "-l" with a port gives 2, the port's place in argv. "--list
// --help" gives 3, so reading goes on past the option that set the action. "--" is itself passed
// over, which lets a port name start with a dash.
INSTANTIATE_TEST_SUITE_P(
    Table, OptionTable,
    ::testing::Values(OptionCase{{}, 0, 1, RUN}, OptionCase{{"COM1:9600,N,8,1"}, 0, 1, RUN},
                      OptionCase{{"--help"}, 0, 2, HELP}, OptionCase{{"-h"}, 0, 2, HELP},
                      OptionCase{{"--version"}, 0, 2, VERSION}, OptionCase{{"-V"}, 0, 2, VERSION},
                      OptionCase{{"--list"}, 0, 2, LIST},
                      OptionCase{{"-l", "COM1:9600,N,8,1"}, 0, 2, LIST},
                      OptionCase{{"--list", "--help"}, 0, 3, LIST},  // the first one asking wins
                      OptionCase{{"--", "-odd:9600,N,8,1"}, 0, 2, RUN},
                      OptionCase{{"COM1:9600,N,8,1", "--help"}, 0, 1, RUN},  // options come first
                      OptionCase{{"--bogus"}, 1, 0, RUN, "option: --bogus (unknown)"},
                      OptionCase{{"-x"}, 1, 0, RUN, "option: -x (unknown)"},
                      OptionCase{{"-hl"}, 1, 0, RUN, "option: -hl (unknown)"},
                      OptionCase{{"-"}, 1, 0, RUN, "option: - (unknown)"},
                      OptionCase{{"--hel"}, 1, 0, RUN, "option: --hel (unknown)"},
                      OptionCase{{"--help=yes"}, 1, 0, RUN, "option: --help=yes (takes no value)"},
                      OptionCase{{"-v"}, 1, 0, RUN, "option: -v (unknown)"}),
    [](const auto& info) {
      // gtest needs a unique name for each row, so the row's index goes along with its arguments.
      std::string args;
      for (const auto& a : info.param.args) args += a + " ";
      return param_name(args.empty() ? "no arguments" : args, info.index);
    });

}  // namespace
