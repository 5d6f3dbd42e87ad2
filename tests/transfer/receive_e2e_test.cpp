// PgDn end to end: Larkpin in tmux, a sender on the far side of the line.
#include <gtest/gtest.h>

#include <chrono>
#include <filesystem>
#include <string>
#include <thread>

#include "tests/support/far_sender.hpp"
#include "tests/support/temp_dir.hpp"
#include "tests/support/tmux_session.hpp"

namespace {

// Drives the whole program in a tmux session and checks what its screen says and which files it
// leaves. A FarSender's shell command plays the other side of the line, and start runs the program
// on that sender's port, returning after it has waited for the start-up text. Program and test are
// separate processes, so the tests wait for a prompt before they answer it and for the closing
// message before they read a file.
class ReceiveEndToEnd : public ::testing::Test {
 protected:
  void SetUp() override {
    if (!tmux_available() || !have("socat") || !have("sb"))
      GTEST_SKIP() << "needs tmux, socat, lrzsz";
  }
  // The options go directly in front of the port name, so a caller ends them with a space. EXPECT
  // is used here because ASSERT needs a function that returns void: a failed start is recorded and
  // the session is still returned.
  std::unique_ptr<TmuxSession> start(const FarSender& far, const std::string& options = "") {
    auto t = std::make_unique<TmuxSession>("cd " + dir_.path() + " && " + build_dir() +
                                           "/larkpin --size=80x25 " + options + far.port_name() +
                                           ":9600,N,8,1");
    EXPECT_TRUE(t->wait_for_text("Alt-X will end this program")) << t->screen();
    return t;
  }
  TempDir dir_;
};

TEST_F(ReceiveEndToEnd, PgDnReceivesAYmodemBatchIntoADirectory) {
  std::filesystem::create_directory(dir_.path("out"));
  dir_.write("one.txt", "first file\n");
  // 3000 bytes are two blocks of 1024 and 952 bytes over, so the last block carries padding; the
  // comparison below fails if any of it stays in the file.
  dir_.write("two.txt", std::string(3000, 'z'));
  FarSender far(dir_, "sb -q -k one.txt two.txt");
  ASSERT_FALSE(far.port_name().empty());
  auto t = start(far);
  t->keys("NPage");
  ASSERT_TRUE(t->wait_for_text("Protocol type? (X,C,F,Y,G,Z,M):  C")) << t->screen();
  const std::string menu = t->screen();
  for (const char* line : {"X - XModem  -   Checksum", "C - XModem  -   CRC", "F - XModemG -   CRC",
                           "Y - YModem batch  - CRC", "G - YModemG batch - CRC"}) {
    EXPECT_NE(menu.find(line), std::string::npos) << line;
  }
  t->keys("Escape");
  // A key right after Esc would make it Alt with that key.
  std::this_thread::sleep_for(std::chrono::milliseconds(200));
  t->text("y");
  t->keys("Enter");
  ASSERT_TRUE(t->wait_for_text("Enter receive pathname:"));
  t->text(dir_.path("out"));
  t->keys("Enter");
  // This message has to come before the files are read, or they could still be part-written.
  ASSERT_TRUE(t->wait_for_text("Batch received successfully", 60000)) << t->screen();
  EXPECT_EQ(dir_.read("out/one.txt"), "first file\n");
  EXPECT_EQ(dir_.read("out/two.txt"), std::string(3000, 'z'));
  EXPECT_EQ(t->screen().find("Transfer failed"), std::string::npos);
}

// The host's sz starts the receive with no key typed: the receive thread's start
// reaches the keyboard thread, which waits for the user's terminal meanwhile.
TEST_F(ReceiveEndToEnd, TheHostsSzStartsAZmodemReceiveWithNoKeyTyped) {
  if (!have("sz")) GTEST_SKIP() << "needs lrzsz";
  std::filesystem::create_directory(dir_.path("in"));
  const std::string data(20000, 'q');
  dir_.write("sent.bin", data);
  FarSender far(dir_, "sleep 1; sz -q sent.bin");
  ASSERT_FALSE(far.port_name().empty());
  auto t = start(far, "--download-dir=" + dir_.path("in") + " ");
  ASSERT_TRUE(t->wait_for_text("ZModem download started by the host", 30000)) << t->screen();
  ASSERT_TRUE(t->wait_for_text("received whole: 20000 bytes", 60000)) << t->screen();
  EXPECT_EQ(dir_.read("in/sent.bin"), data);
  EXPECT_EQ(t->screen().find("Transfer failed"), std::string::npos) << t->screen();
}

TEST_F(ReceiveEndToEnd, EscDuringATransferEndsIt) {
  FarSender far(dir_, "sleep 600");  // a sender that never answers
  ASSERT_FALSE(far.port_name().empty());
  auto t = start(far);
  t->keys("NPage");
  ASSERT_TRUE(t->wait_for_text("Protocol type?"));
  t->keys("Enter");  // the default, C
  ASSERT_TRUE(t->wait_for_text("Enter receive filename:"));
  t->text("never.bin");
  t->keys("Enter");
  // Esc is meant for the transfer, not for the name field, so the prompt has to be gone before it
  // is typed.
  ASSERT_TRUE(t->wait_for(
      [](const std::string& s) { return s.find("Enter receive filename:") == std::string::npos; }));
  t->keys("Escape");
  // The far command sleeps for 600 s, so its own end cannot be what stops the transfer within
  // these 15 s.
  ASSERT_TRUE(t->wait_for_text("Download aborted.", 15000)) << t->screen();
  ASSERT_TRUE(t->wait_for_text("Transfer failed"));
}

}  // namespace
