// Kermit started by the host: the Send-Init spotted in what the terminal shows,
// and end to end in tmux, the host's kermit -s and gkermit -s delivering with no
// key pressed, --no-auto-start, and the menus' M both ways.
#include "transfer/kermit/kermit_auto.hpp"

#include <gtest/gtest.h>

#include <chrono>
#include <filesystem>
#include <string>
#include <thread>

#include "keys/zmodem_auto.hpp"
#include "platform/fake/fake_backend.hpp"
#include "tests/support/far_sender.hpp"
#include "tests/support/temp_dir.hpp"
#include "tests/support/tmux_session.hpp"
#include "tests/support/transfer_data.hpp"
#include "transfer/kermit/kermit_packet.hpp"

namespace {

namespace fs = std::filesystem;

// Builds one framed packet as a string, so cases can join it to other text or damage it. The
// length comes from what kermit_frame returns, since a frame may hold zero bytes. The 256-byte
// buffer suits only short packets; 13 is the carriage return that ends the frame.
std::string packet(int seq, UCHAR type, const std::string& data, int check = 1) {
  UCHAR frame[256];
  return std::string(reinterpret_cast<const char*>(frame),
                     kermit_frame(frame, seq, type, reinterpret_cast<const UCHAR*>(data.data()),
                                  data.size(), check, 13));
}

// Hands the text to the detector as two consecutive reads, the second starting at cut. A cut of 0
// or of the full size makes one of the reads empty. A packet lying across the cut is found only if
// the detector keeps its progress between calls.
bool seen_in_two(const std::string& text, std::size_t cut) {
  const auto* p = reinterpret_cast<const UCHAR*>(text.data());
  const bool a = kermit_start_seen(p, cut);
  const bool b = kermit_start_seen(p + cut, text.size() - cut);
  // One Send-Init must be reported once, not again by the read that follows.
  EXPECT_FALSE(a && b);
  return a || b;
}

TEST(KermitAuto, ASendInitIsFoundWhereverTheReadsCutItAndNothingElseIs) {
  // gkermit's Send-Init, with its banner before it.
  const std::string s = "KERMIT READY TO SEND...\r\n" + packet(0, 'S', "~' @-#Y3~*!J*0+++J\"U1A");
  // The damaged case swaps the last data byte, 'A', for 'x' and keeps the two bytes after it, the
  // block check and the carriage return, so only the check can tell. The out-of-sequence case is
  // well formed but numbered 5 instead of 0.
  const struct {
    const char* name;
    std::string text;
    bool want;
  } cases[] = {
      {"send-init", s, true},
      {"data packet", packet(0, 'D', "hello"), false},
      {"send-init out of sequence", packet(5, 'S', "~' @-#Y3"), false},
      {"damaged", s.substr(0, s.size() - 3) + "x" + s.substr(s.size() - 2), false},
      {"plain text", "\x01 S is not a packet\r\n", false},
  };
  // Nothing resets the detector between rounds, so what one text leaves behind must not spoil the
  // next.
  for (const auto& c : cases)
    for (std::size_t cut = 0; cut <= c.text.size(); ++cut)
      EXPECT_EQ(seen_in_two(c.text, cut), c.want) << c.name << " cut at " << cut;
}

class KermitAutoEndToEnd : public ::testing::Test {
 protected:
  void SetUp() override {
    if (!tmux_available() || !have("socat") || !have("kermit") || !have("gkermit"))
      GTEST_SKIP() << "needs tmux, socat, C-Kermit and gkermit";
    // far is the host's working directory and dl receives the downloads, so a delivered file
    // cannot be mistaken for its source.
    fs::create_directory(dir_.path("far"));
    fs::create_directory(dir_.path("dl"));
  }
  std::unique_ptr<TmuxSession> start(const FarSender& far, const std::string& options) {
    return larkpin_on_far_port(dir_, far, options);
  }
  TempDir dir_;
};

TEST_F(KermitAutoEndToEnd, TheHostsKermitAndGkermitDeliverIntoTheDownloadDirectoryWithNoKey) {
  const std::string data = random_bytes(200 * 1024, 21);
  dir_.write("far/fetch.bin", data);
  for (const char* host : {"gkermit -q -P -i -s fetch.bin", "kermit -Y -q -i -s fetch.bin"}) {
    // Without this the first host's copy would still be there and could pass for the second's
    // delivery.
    fs::remove(dir_.path("dl/fetch.bin"));
    // The sleep gives Larkpin time to be on the line before the host sends its first packet.
    FarSender far(dir_, std::string("cd far && sleep 2 && ") + host);
    ASSERT_FALSE(far.port_name().empty());
    auto t = start(far, "--download-dir=" + dir_.path("dl"));
    ASSERT_TRUE(t->wait_for_text("received whole: 204800 bytes", 60000)) << host << t->screen();
    // Compared inside EXPECT_TRUE so that a mismatch does not print 200 KiB of binary data.
    EXPECT_TRUE(dir_.read("dl/fetch.bin") == data) << host;
    EXPECT_NE(t->screen().find("Kermit download started by the host"), std::string::npos);
    EXPECT_EQ(t->screen().find("Transfer failed"), std::string::npos) << t->screen();
  }
}

TEST_F(KermitAutoEndToEnd, WithAutoStartOffNothingStarts) {
  dir_.write("far/fetch.bin", "x");
  FarSender far(dir_, "cd far && sleep 2 && gkermit -q -P -i -s fetch.bin");
  ASSERT_FALSE(far.port_name().empty());
  auto t = start(far, "--no-auto-start --download-dir=" + dir_.path("dl"));
  // With nothing taking the packet, it shows as text: the type S followed by '~', the first byte
  // of the Send-Init's data.
  ASSERT_TRUE(t->wait_for_text("S~", 30000)) << t->screen();
  // An absence cannot be waited for, so a wrongly started download gets a second to show itself.
  std::this_thread::sleep_for(std::chrono::seconds(1));
  EXPECT_FALSE(fs::exists(dir_.path("dl/fetch.bin")));
  EXPECT_EQ(t->screen().find("Kermit download"), std::string::npos) << t->screen();
}

// The menus' way, with the auto-start off: PgDn M into a typed directory, and
// PgUp M to the host's gkermit -r.
TEST_F(KermitAutoEndToEnd, PgDnAndPgUpWithM) {
  // Different seeds and sizes (51200 and 61440 bytes) keep the two directions from passing for
  // each other.
  const std::string got = random_bytes(50 * 1024, 23), put = random_bytes(60 * 1024, 24);
  dir_.write("far/fetch.bin", got);
  dir_.write("put.bin", put);
  {
    // This sender and its session end with the block, before the upload sets up its own pair.
    FarSender far(dir_, "cd far && sleep 1 && gkermit -q -P -i -s fetch.bin");
    ASSERT_FALSE(far.port_name().empty());
    auto t = start(far, "--no-auto-start");
    t->keys("NPage");
    ASSERT_TRUE(t->wait_for_text("Protocol type? (X,C,F,Y,G,Z,M):")) << t->screen();
    EXPECT_NE(t->screen().find("M - Kermit"), std::string::npos) << t->screen();
    t->keys("BSpace");
    t->text("M");
    t->keys("Enter");
    ASSERT_TRUE(t->wait_for_text("Enter receive pathname:")) << t->screen();
    // Only the directory is typed; the file name fetch.bin comes from the host.
    t->text(dir_.path("dl"));
    t->keys("Enter");
    ASSERT_TRUE(t->wait_for_text("received whole: 51200 bytes", 60000)) << t->screen();
    EXPECT_TRUE(dir_.read("dl/fetch.bin") == got);
  }
  FarSender far(dir_, "cd far && gkermit -q -P -i -r");
  ASSERT_FALSE(far.port_name().empty());
  auto t = start(far, "--no-auto-start");
  t->keys("PPage");
  // The sending prompt offers K where the receiving one offers F.
  ASSERT_TRUE(t->wait_for_text("Protocol type? (X,C,K,Y,G,Z,M):")) << t->screen();
  t->keys("BSpace");
  t->text("M");
  t->keys("Enter");
  ASSERT_TRUE(t->wait_for_text("Enter send filenames:")) << t->screen();
  t->text("put.bin");
  t->keys("Enter");
  ASSERT_TRUE(t->wait_for_text("sent whole: 61440 bytes", 60000)) << t->screen();
  // Polled, because the far gkermit may still be finishing its file when Larkpin reports the end.
  EXPECT_TRUE(t->wait_for([&](const std::string&) { return dir_.read("far/put.bin") == put; }));
}

}  // namespace
