// Larkpin at a VT100-family host, end to end: Larkpin in tmux, the test playing
// the host on the far side of a pty pair.
#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <string>
#include <thread>

#include "platform/testing/pty_pair.hpp"
#include "tests/support/build_paths.hpp"
#include "tests/support/temp_dir.hpp"
#include "tests/support/tmux_session.hpp"

namespace {

class HostSession : public ::testing::Test {
 protected:
  void SetUp() override {
    if (!tmux_available()) GTEST_SKIP() << "needs tmux";
    ASSERT_TRUE(pty_.ok());
  }
  void start(const std::string& options = "") {
    t_ = std::make_unique<TmuxSession>("cd " + dir_.path() + " && " + build_dir() +
                                       "/larkpin --size=80x25 " + options + pty_.port_name() +
                                       ":9600,N,8,1");
    ASSERT_TRUE(t_->wait_for_text("Alt-X will end this program"));
  }
  // Reads from the far side until pred holds of all read so far, or ms pass.
  std::string receive_until(const std::function<bool(const std::string&)>& pred, int ms) {
    std::string got;
    const auto end = std::chrono::steady_clock::now() + std::chrono::milliseconds(ms);
    while (!pred(got) && std::chrono::steady_clock::now() < end) got += pty_.receive(50);
    return got;
  }
  PtyPair pty_;
  TempDir dir_;
  std::unique_ptr<TmuxSession> t_;
};

TEST_F(HostSession, KeysGoOutAsTheHostsSequencesInBothCursorModes) {
  start();
  const std::string normal =
      "\x1b[A\x1b[B\x1b[C\x1b[D\x1b[H\x1b[F\x1b[2~\x1b[3~\x1bOP\x1bOQ\x1bOR\x1bOS\x1b[15~\x1b[17~"
      "\x1b[18~\x1b[19~\x1b[20~\x1b[21~\x1b[23~\x1b[24~";
  t_->keys("Up Down Right Left Home End IC DC F1 F2 F3 F4 F5 F6 F7 F8 F9 F10 F11 F12");
  EXPECT_EQ(receive_until([&](const std::string& s) { return s.size() >= normal.size(); }, 10000),
            normal);
  // The host asks for application cursor keys; the text after it shows that Larkpin
  // has taken the request.
  ASSERT_TRUE(pty_.send("\x1b[?1hMODE-SET"));
  ASSERT_TRUE(t_->wait_for_text("MODE-SET"));
  t_->keys("Up Left Home M-1 M-= M-Enter");  // Alt with a non-letter sends nothing
  t_->text("z");
  EXPECT_EQ(
      receive_until([](const std::string& s) { return s.find('z') != std::string::npos; }, 10000),
      "\x1bOA\x1bOD\x1bOHz");
}

TEST_F(HostSession, DeviceAttributesAndPositionAreAnsweredOnThePort) {
  start();
  ASSERT_TRUE(pty_.send("\x1b[c\x1b[3;7H\x1b[6n"));
  EXPECT_EQ(receive_until([](const std::string& s) { return s.size() >= 13; }, 10000),
            "\x1b[?1;2c\x1b[3;7R");
}

TEST_F(HostSession, Utf8BothWaysAndBackspaceAsDel) {
  start("--utf8 --backspace=del ");
  ASSERT_TRUE(pty_.send("caf\xc3\xa9 \xe2\x94\x80\xe2\x94\x82 na\xc3\xaf"));
  EXPECT_TRUE(t_->wait_for_text("caf\xc3\xa9 \xe2\x94\x80\xe2\x94\x82 na\xc3\xaf")) << t_->screen();
  t_->text("\xc3\xa9");
  t_->keys("BSpace");
  EXPECT_EQ(receive_until([](const std::string& s) { return s.size() >= 3; }, 10000),
            "\xc3\xa9\x7f");
}

// The host asks for the cursor position in the middle of a text upload: the file
// arrives byte for byte and the answer after it, whole.
TEST_F(HostSession, PositionRequestDuringATextUploadKeepsTheFileWhole) {
  std::string data;
  for (int i = 0; data.size() < (2u << 20); ++i) data += "line " + std::to_string(i) + " of text\r";
  dir_.write("t.txt", data);
  start();
  t_->keys("M-a");
  ASSERT_TRUE(t_->wait_for_text("Enter file name:"));
  t_->text("t.txt");
  t_->keys("Enter");
  bool asked = false;
  const std::string got = receive_until(
      [&](const std::string& s) {
        if (!asked && s.size() > 100000) asked = pty_.send("\x1b[6n");
        return s.size() > data.size() && s.back() == 'R';
      },
      120000);
  ASSERT_GE(got.size(), data.size());
  EXPECT_TRUE(got.compare(0, data.size(), data) == 0);
  const std::string answer = got.substr(data.size());
  EXPECT_TRUE(answer.size() >= 6 && answer.compare(0, 2, "\x1b[") == 0 && answer.back() == 'R')
      << answer;
  EXPECT_EQ(t_->screen().find("aborted"), std::string::npos);
}

}  // namespace
