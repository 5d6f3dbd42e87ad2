// Keys typed while Larkpin starts go to the port: one typed as the program is
// launched (before its console opens) and one the moment the start line shows
// (while its threads start). Larkpin in tmux, the test playing the far end on a
// pty pair; each round is a fresh start, since only the start puts them at risk.
#include <gtest/gtest.h>

#include <string>

#include "platform/testing/pty_pair.hpp"
#include "tests/support/build_paths.hpp"
#include "tests/support/temp_dir.hpp"
#include "tests/support/tmux_session.hpp"

namespace {

constexpr int ROUNDS = 20;

TEST(FirstKeys, TypedDuringTheStartReachTheFarEndInOrderEveryTime) {
  if (!tmux_available()) GTEST_SKIP() << "needs tmux";
  TempDir dir;
  int lost = 0;
  std::string seen;
  for (int round = 0; round < ROUNDS; ++round) {
    PtyPair pty;
    ASSERT_TRUE(pty.ok());
    // Larkpin starts once the test has typed the first key (the file go appears).
    TmuxSession t("cd " + dir.path() +
                  " && rm -f go && while [ ! -e go ]; do sleep 0.01; done && " + build_dir() +
                  "/larkpin --size=80x25 " + pty.port_name() + ":9600,N,8,1");
    t.text("a");
    ASSERT_TRUE(t.wait_for_text("a")) << t.screen();  // the terminal's echo: it has the key
    dir.write("go", "");
    ASSERT_TRUE(t.wait_for_text("Alt-X will end this program", 30000)) << t.screen();
    t.text("b");
    // A wide wait: keys kept arrive in milliseconds, a lost one never does.
    const std::string got = pty.receive(5000, 2);
    if (got != "ab") {
      ++lost;
      seen = "round " + std::to_string(round) + ": the far end read \"" + got +
             "\"; the screen was:\n" + t.screen();
    }
  }
  EXPECT_EQ(lost, 0) << lost << " of " << ROUNDS << " rounds lost a key; last " << seen;
}

}  // namespace
