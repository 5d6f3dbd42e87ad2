// Larkpin end to end in tmux against a serial server that stops taking data
// (FLOWCONTROL-SUSPEND, or a server that reads nothing): typed keys wait without
// holding up the command keys, and Alt-X, Alt-K and Esc answer at once.
#include <gtest/gtest.h>

#include <chrono>
#include <iostream>
#include <memory>
#include <string>

#include "tests/support/build_paths.hpp"
#include "tests/support/telnet_peer.hpp"
#include "tests/support/temp_dir.hpp"
#include "tests/support/tmux_session.hpp"

namespace {

using Clock = std::chrono::steady_clock;

long ms_since(Clock::time_point start) {
  return static_cast<long>(
      std::chrono::duration_cast<std::chrono::milliseconds>(Clock::now() - start).count());
}

bool exit_prompt_shown(const std::string& s) {
  return s.find("Exit to OS/2?") != std::string::npos ||
         s.find("Exit Larkpin?") != std::string::npos;
}

class FlowHeld : public ::testing::Test {
 protected:
  void SetUp() override {
    if (!tmux_available()) GTEST_SKIP() << "tmux is not installed";
    peer_ = std::make_unique<TelnetPeer>(TelnetPeer::Mode::RFC2217);
    t_ = std::make_unique<TmuxSession>("cd " + dir_.path() + " && " + build_dir() +
                                           "/larkpin --size=80x25 " + peer_->name() +
                                           ":9600,N,8,1; echo rc=$? > rc; echo ENDED; sleep 600",
                                       80, 26);
    ASSERT_TRUE(t_->wait_for_text("Alt-X will end this program")) << t_->screen();
  }
  // Alt-X while the condition holds: the prompt's delay in ms, or -1 when it
  // did not open. The prompt is closed again with Esc twice.
  long exit_prompt_delay() {
    const auto start = Clock::now();
    t_->keys("M-x");
    if (!t_->wait_for(exit_prompt_shown)) return -1;
    const long ms = ms_since(start);
    t_->keys("Escape");
    t_->keys("Escape");
    if (!t_->wait_for([](const std::string& s) { return !exit_prompt_shown(s); })) return -1;
    return ms;
  }
  void end() {
    t_->keys("M-x");
    ASSERT_TRUE(t_->wait_for(exit_prompt_shown)) << t_->screen();
    t_->keys("Enter");
    ASSERT_TRUE(t_->wait_for_text("ENDED")) << t_->screen();
    EXPECT_EQ(dir_.read("rc"), "rc=0\n");
  }
  TempDir dir_;
  std::unique_ptr<TelnetPeer> peer_;
  std::unique_ptr<TmuxSession> t_;
};

TEST_F(FlowHeld, KeysWaitForAResumeWhileAltXAnswersAtOnce) {
  peer_->send_command(std::string(1, static_cast<char>(108)));  // FLOWCONTROL-SUSPEND
  peer_->send_data("suspended\r\n");  // comes after the notice: the program has it then
  ASSERT_TRUE(t_->wait_for_text("suspended")) << t_->screen();
  t_->text("abcdef");
  const long delay = exit_prompt_delay();
  std::cout << "Alt-X behind six keys to a suspended server: the prompt within " << delay
            << " ms\n";
  RecordProperty("alt_x_behind_held_keys_ms", static_cast<int>(delay));
  ASSERT_GE(delay, 0) << t_->screen();
  // Each key waited its write time-out (1 s) before: six of them held the prompt
  // back 6 s. A wide bound for a loaded machine and tmux's polling.
  EXPECT_LT(delay, 3000);
  EXPECT_EQ(peer_->received(), "");
  EXPECT_EQ(t_->screen().find("COM Driver reports error"), std::string::npos) << t_->screen();

  peer_->send_command(std::string(1, static_cast<char>(109)));  // FLOWCONTROL-RESUME
  EXPECT_EQ(peer_->received(6, 10000), "abcdef");
  end();
}

TEST_F(FlowHeld, AltKAndEscAgainstAServerThatNeitherAnswersNorReads) {
  peer_->answer_break = false;
  const auto break_start = Clock::now();
  t_->keys("M-k");
  t_->keys("M-x");
  ASSERT_TRUE(t_->wait_for(exit_prompt_shown)) << t_->screen();
  const long after_break = ms_since(break_start);
  t_->keys("Escape");
  t_->keys("Escape");
  ASSERT_TRUE(t_->wait_for([](const std::string& s) { return !exit_prompt_shown(s); }));

  dir_.write("big.bin", std::string(32 << 20, 'x'));
  peer_->reading = false;  // the server takes nothing more: the upload stalls
  t_->keys("M-f");
  ASSERT_TRUE(t_->wait_for_text("Enter file name:")) << t_->screen();
  t_->text("big.bin");
  t_->keys("Enter");
  // Stalled once the screen (the upload's progress on the status line) has
  // stopped changing.
  ASSERT_TRUE(t_->wait_for(
      [](const std::string& s) { return s.find("Enter file name:") == std::string::npos; }));
  std::string last;
  int same = 0;
  ASSERT_TRUE(t_->wait_for(
      [&](const std::string& s) {
        same = s == last ? same + 1 : 0;
        last = s;
        return same >= 25;  // about a second
      },
      60000))
      << t_->screen();
  const auto esc_start = Clock::now();
  t_->keys("Escape");
  ASSERT_TRUE(t_->wait_for_text("Text upload aborted.")) << t_->screen();
  const long after_esc = ms_since(esc_start);
  std::cout << "Alt-X after Alt-K to a server that never answers breaks: " << after_break
            << " ms; Esc in an upload to a server that reads nothing: " << after_esc << " ms\n";
  RecordProperty("alt_x_after_unanswered_break_ms", static_cast<int>(after_break));
  RecordProperty("esc_in_stalled_upload_ms", static_cast<int>(after_esc));
  EXPECT_LT(after_break, 3000);  // wide bounds: the figures are in the test's output
  EXPECT_LT(after_esc, 3000);
  end();
}

}  // namespace
