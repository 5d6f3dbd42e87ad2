// PgUp end to end: Larkpin in tmux, a receiver on the far side of the line.
#include <gtest/gtest.h>

#include <chrono>
#include <filesystem>
#include <string>
#include <thread>

#include "tests/support/far_sender.hpp"
#include "tests/support/temp_dir.hpp"
#include "tests/support/tmux_session.hpp"

namespace {

class SendEndToEnd : public ::testing::Test {
 protected:
  void SetUp() override {
    if (!tmux_available() || !have("socat") || !have("rb"))
      GTEST_SKIP() << "needs tmux, socat, lrzsz";
  }
  std::unique_ptr<TmuxSession> start(const FarSender& far) {
    auto t =
        std::make_unique<TmuxSession>("cd " + dir_.path() + " && " + build_dir() +
                                      "/larkpin --size=80x25 " + far.port_name() + ":9600,N,8,1");
    EXPECT_TRUE(t->wait_for_text("Alt-X will end this program")) << t->screen();
    return t;
  }
  // PgUp, the letter typed over the default, Enter.
  void choose(TmuxSession& t, const char* letter) {
    t.keys("PPage");
    ASSERT_TRUE(t.wait_for_text("Protocol type? (X,C,K,Y,G,Z,M):  C")) << t.screen();
    t.keys("Escape");
    // A key right after Esc would make it Alt with that key.
    std::this_thread::sleep_for(std::chrono::milliseconds(200));
    t.text(letter);
    t.keys("Enter");
  }
  TempDir dir_;
};

TEST_F(SendEndToEnd, PgUpSendsAYmodemBatchIntoRb) {
  std::filesystem::create_directory(dir_.path("got"));
  dir_.write("one.txt", "first file\n");
  dir_.write("two.bin", std::string(3000, 'z'));
  FarSender far(dir_, "cd got && rb -q");
  ASSERT_FALSE(far.port_name().empty());
  auto t = start(far);
  t->keys("PPage");
  ASSERT_TRUE(t->wait_for_text("Protocol type? (X,C,K,Y,G,Z,M):  C")) << t->screen();
  const std::string menu = t->screen();
  for (const char* line :
       {"X - XModem  -   Checksum", "C - XModem  -   CRC", "K - XModem 1K  - CRC",
        "Y - YModem batch  - CRC", "G - YModemG batch - CRC"}) {
    EXPECT_NE(menu.find(line), std::string::npos) << line;
  }
  t->keys("Escape");
  std::this_thread::sleep_for(std::chrono::milliseconds(200));
  t->text("y");
  t->keys("Enter");
  ASSERT_TRUE(t->wait_for_text("Enter send filenames:"));
  t->text("one.txt two.bin");
  t->keys("Enter");
  ASSERT_TRUE(t->wait_for_text("Batch sent successfully", 60000)) << t->screen();
  EXPECT_EQ(dir_.read("got/one.txt"), "first file\n");
  EXPECT_EQ(dir_.read("got/two.bin"), std::string(3000, 'z'));
  EXPECT_EQ(t->screen().find("Transfer failed"), std::string::npos);
  // The next PgUp offers the letter chosen.
  t->keys("PPage");
  EXPECT_TRUE(t->wait_for_text("Protocol type? (X,C,K,Y,G,Z,M):  Y")) << t->screen();
}

TEST_F(SendEndToEnd, EscDuringASendEndsIt) {
  const std::size_t size = 8 * 1024 * 1024;  // 65536 acknowledged blocks: seconds on a pair
  dir_.write("big.bin", std::string(size, 'q'));
  FarSender far(dir_, "rx -q got.bin 2>/dev/null");
  ASSERT_FALSE(far.port_name().empty());
  auto t = start(far);
  choose(*t, "x");
  ASSERT_TRUE(t->wait_for_text("Enter send filename:"));
  t->text("big.bin");
  t->keys("Enter");
  ASSERT_TRUE(t->wait_for_text("Bytes sent:", 30000)) << t->screen();
  t->keys("Escape");
  ASSERT_TRUE(t->wait_for_text("Send aborted.", 15000)) << t->screen();
  ASSERT_TRUE(t->wait_for_text("Transfer failed"));
  EXPECT_EQ(t->screen().find("sent successfully"), std::string::npos);
  // rx may keep the part it had or remove it; either way the file is not whole.
  std::error_code ec;
  const auto got = std::filesystem::file_size(dir_.path("got.bin"), ec);
  EXPECT_TRUE(ec || got < size) << got;
}

}  // namespace
