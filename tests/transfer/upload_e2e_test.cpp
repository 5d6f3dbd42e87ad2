// Alt-A, Alt-F and Alt-S end to end: Larkpin in tmux, the test on the far side
// of a pty pair.
#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <string>
#include <thread>

#include "platform/testing/pty_pair.hpp"
#include "tests/support/far_sender.hpp"
#include "tests/support/temp_dir.hpp"
#include "tests/support/tmux_session.hpp"
#include "tests/support/transfer_data.hpp"

namespace {

// Each test runs the built program in a tmux session on one end of a pseudo-terminal pair and
// plays the remote machine on the other. Setup waits for the start-up text, so keys sent later
// reach a program that is ready for them. Keys and screen text pass through the session, files
// through a temporary directory that is also the program's working directory, and line traffic
// through the pty. A test passes when those bytes, the screen or a saved file match what was typed
// or written.
void pause_ms(int ms) {
  std::this_thread::sleep_for(std::chrono::milliseconds(ms));
}

class UploadEndToEnd : public ::testing::Test {
 protected:
  void SetUp() override {
    if (!tmux_available()) GTEST_SKIP() << "needs tmux";
    ASSERT_TRUE(pty_.ok());
    t_ = std::make_unique<TmuxSession>("cd " + dir_.path() + " && " + build_dir() +
                                       "/larkpin --size=80x25 " + pty_.port_name() + ":9600,N,8,1");
    ASSERT_TRUE(t_->wait_for_text("Alt-X will end this program"));
  }
  void upload(const char* key, const std::string& name) {
    t_->keys(key);
    ASSERT_TRUE(t_->wait_for_text("Enter file name:"));
    t_->text(name);
    t_->keys("Enter");
  }
  PtyPair pty_;
  TempDir dir_;
  std::unique_ptr<TmuxSession> t_;
};

TEST_F(UploadEndToEnd, TextUploadSendsCrLinesAndTheEchoShows) {
  dir_.write("t.txt", "first line\r\nsecond line\r\nlast\r\n");
  std::atomic<bool> stop{false};
  std::string far;
  // The thread must be joined on every path, which is why the waits below are EXPECTs. far is a
  // plain string, read only after join().
  std::thread echo([&] {
    while (!stop) {
      const std::string got = pty_.receive(50);
      if (!got.empty()) {
        far += got;
        // Echoed as lines, each marked as coming back.
        std::string out;
        // "first line\r" comes back as "first line\r\n<", so "<last" on the screen shows that the
        // CR before it made the round trip.
        for (char c : got) out += c == '\r' ? std::string("\r\n<") : std::string(1, c);
        pty_.send(out);
      }
    }
  });
  upload("M-a", "t.txt");
  EXPECT_TRUE(t_->wait_for_text("<last")) << t_->screen();
  EXPECT_TRUE(t_->wait_for_text("<second line"));
  stop = true;
  echo.join();
  EXPECT_EQ(far, "first line\rsecond line\rlast\r");
}

TEST_F(UploadEndToEnd, BinaryUploadArrivesByteForByte) {
  const std::string data = random_bytes(1 << 20, 42);
  dir_.write("b.bin", data);
  upload("M-f", "b.bin");
  const std::string got = pty_.receive(30000, data.size());
  EXPECT_EQ(got.size(), data.size());
  // Comparing inside EXPECT_TRUE keeps a failure from printing a megabyte of binary.
  EXPECT_TRUE(got == data);
}

TEST_F(UploadEndToEnd, EscStopsALongBinaryUpload) {
  dir_.write("big.bin", std::string(4 << 20, 'x'));
  upload("M-f", "big.bin");  // the far end reads nothing: each write waits
  pause_ms(1500);
  t_->keys("Escape");
  EXPECT_TRUE(t_->wait_for_text("Text upload aborted.", 15000)) << t_->screen();
}

TEST_F(UploadEndToEnd, AFarEndThatStopsReadingForFourSecondsLosesNothing) {
  const std::string data = random_bytes(300000, 7);
  dir_.write("b.bin", data);
  upload("M-f", "b.bin");
  // Read the first 40 000 bytes, stop reading for 4 s (longer than the write
  // time-out, so writes give up part-way), then read the rest.
  std::string got = pty_.receive(30000, 40000);
  pause_ms(4000);
  while (got.size() < data.size()) {
    const std::string more = pty_.receive(5000, data.size() - got.size());
    // An empty read ends the loop, so lost bytes fail the size check below instead of hanging the
    // test.
    if (more.empty()) break;
    got += more;
  }
  EXPECT_EQ(got.size(), data.size());
  EXPECT_TRUE(got == data);
  EXPECT_EQ(t_->screen().find("upload"), std::string::npos) << t_->screen();  // no message
}

// On a terminal without a row for the status line (25 and 24 rows) the upload's
// progress is drawn over the row the cursor is not on, and that row is given
// back as the host left it: nothing of the progress is written over the host's
// text or left behind.
TEST(UploadProgressEndToEnd, TheRowUnderTheProgressIsGivenBack) {
  if (!tmux_available()) GTEST_SKIP() << "needs tmux";
  const auto gone = [](const std::string& s) { return s.find("Upload:") == std::string::npos; };
  for (const int rows : {25, 24}) {
    SCOPED_TRACE(rows);
    PtyPair pty;
    ASSERT_TRUE(pty.ok());
    TempDir dir;
    dir.write("small.txt", std::string(30, 's'));
    dir.write("big.bin", std::string(4 << 20, 'x'));
    TmuxSession t("cd " + dir.path() + " && " + build_dir() + "/larkpin --size=80x25 " +
                      pty.port_name() + ":9600,N,8,1",
                  80, rows);
    ASSERT_TRUE(t.wait_for_text("Alt-X will end this program")) << t.screen();
    std::string host;
    for (int i = 1; i <= 30; ++i) host += "host line " + std::to_string(i) + "\r\n";
    pty.send(host + "ready> ");
    ASSERT_TRUE(t.wait_for_text("ready> ")) << t.screen();

    t.keys("M-a");
    ASSERT_TRUE(t.wait_for_text("Enter file name:")) << t.screen();
    t.text("small.txt");
    t.keys("Enter");
    EXPECT_EQ(pty.receive(10000, 30), std::string(30, 's'));
    EXPECT_TRUE(t.wait_for([&](const std::string& s) {
      return gone(s) && s.find("Enter file name:") == std::string::npos;
    })) << t.screen();
    EXPECT_NE(t.screen().find("ready> "), std::string::npos) << t.screen();

    // The far end reads nothing: the progress stays on the top row meanwhile.
    t.keys("M-f");
    ASSERT_TRUE(t.wait_for_text("Enter file name:")) << t.screen();
    t.text("big.bin");
    t.keys("Enter");
    ASSERT_TRUE(t.wait_for_text("Upload: ")) << t.screen();
    const std::string during = t.screen();
    EXPECT_NE(during.substr(0, during.find('\n')).find("Upload: "), std::string::npos) << during;
    EXPECT_NE(during.find("host line 30"), std::string::npos) << during;
    EXPECT_NE(during.find("ready> "), std::string::npos) << during;
    t.keys("Escape");
    ASSERT_TRUE(t.wait_for_text("Text upload aborted.")) << t.screen();
    EXPECT_TRUE(t.wait_for(gone)) << t.screen();
    const std::string after = t.screen();
    EXPECT_EQ(after.rfind("host line ", 0), 0u) << after;  // the top row is the host's again
  }
}

TEST_F(UploadEndToEnd, SettingsFormEditAndSave) {
  const std::string before = t_->screen();
  t_->keys("M-s");
  ASSERT_TRUE(t_->wait_for_text("Modem Init String"));
  // The form draws its fields one by one: it is read once the last is there.
  ASSERT_TRUE(t_->wait_for_text("ABORT")) << t_->screen();  // Failed message 6's value
  const std::string form = t_->screen();
  for (const char* label : {"Dial Prefix", "Dial Suffix", "Connected message 1",
                            "Connected message 2", "Failed message 1", "Failed message 6"}) {
    EXPECT_NE(form.find(label), std::string::npos) << label;
  }
  EXPECT_NE(form.find("NO DIAL TONE"), std::string::npos);
  t_->keys("Down");
  pause_ms(100);
  t_->text("ATDP");
  ASSERT_TRUE(t_->wait_for_text("ATDP"));
  t_->keys("Escape");
  ASSERT_TRUE(t_->wait_for(
      [](const std::string& s) { return s.find("Modem Init String") == std::string::npos; }));
  // The form's rows are given back top first: the screen is compared once it
  // has stopped changing, not when its first row is back.
  ASSERT_TRUE(t_->wait_for_stable());
  const auto trimmed = [](const std::string& s) {
    std::string out, line;
    for (char c : s + "\n") {
      if (c != '\n') {
        line += c;
        continue;
      }
      line.erase(line.find_last_not_of(' ') + 1);
      out += line + "\n";
      line.clear();
    }
    return out;
  };
  EXPECT_EQ(trimmed(t_->screen()), trimmed(before));
  pause_ms(200);
  t_->keys("M-p");
  for (int i = 0; i < 100 && dir_.read("larkpin.prm").size() != 492; ++i) pause_ms(50);
  const std::string prm = dir_.read("larkpin.prm");
  ASSERT_EQ(prm.size(), 492u);
  EXPECT_EQ(std::string(prm.c_str() + 41), "ATDP");
}

}  // namespace
