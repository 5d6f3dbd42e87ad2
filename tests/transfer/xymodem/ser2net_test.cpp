// Ports on a serial server: Larkpin against Debian's ser2net on loopback, with
// telnet(rfc2217) and with raw TCP in front of a pseudo-terminal. Text both ways
// and the line settings in Larkpin itself (in tmux), a binary upload of every
// byte value, YModem batches from lrzsz, and a server that goes away.
#include <gtest/gtest.h>

#include <chrono>
#include <cstdio>
#include <filesystem>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "line/line_setup.hpp"
#include "line/shared_state.hpp"
#include "platform/testing/pty_pair.hpp"
#include "tests/support/fake_com.hpp"
#include "tests/support/far_sender.hpp"
#include "tests/support/ser2net_server.hpp"
#include "tests/support/temp_dir.hpp"
#include "tests/support/tmux_session.hpp"
#include "tests/support/transfer_data.hpp"
#include "transfer/xymodem/receiver.hpp"

namespace {

namespace fs = std::filesystem;
using Mode = Ser2netServer::Mode;

bool has_word(std::string text, const std::string& word) {
  for (char& c : text)
    if (c == '\n' || c == ';') c = ' ';
  return (" " + text + " ").find(" " + word + " ") != std::string::npos;
}

class Ser2net : public ::testing::TestWithParam<Mode> {
 protected:
  void SetUp() override {
    if (!have("ser2net") || !have("socat")) GTEST_SKIP() << "needs ser2net and socat";
  }
  bool rfc2217() const { return GetParam() == Mode::RFC2217; }
  TempDir dir_;
};

class Ser2netInTmux : public Ser2net {
 protected:
  void SetUp() override {
    Ser2net::SetUp();
    if (IsSkipped()) return;
    if (!tmux_available()) GTEST_SKIP() << "needs tmux";
    ASSERT_TRUE(pty_.ok());
    server_ = std::make_unique<Ser2netServer>(dir_, pty_.slave_path(), GetParam());
    ASSERT_TRUE(server_->listening());
    t_ = std::make_unique<TmuxSession>("cd " + dir_.path() + " && " + build_dir() +
                                       "/larkpin --size=80x25 " + server_->name() +
                                       ":19200,E,7,2; echo rc=$? > rc; echo ENDED");
    ASSERT_TRUE(t_->wait_for_text("Alt-X will end this program")) << t_->screen();
  }
  PtyPair pty_;
  std::unique_ptr<Ser2netServer> server_;
  std::unique_ptr<TmuxSession> t_;
};

TEST_P(Ser2netInTmux, TextBothWaysAndTheLineSettingsOnThePty) {
  ASSERT_TRUE(pty_.send("hello from the board\r\n"));
  EXPECT_TRUE(t_->wait_for_text("hello from the board")) << t_->screen();
  t_->text("typed here");
  EXPECT_EQ("typed here", pty_.receive(5000, 10));

  const std::string stty = command_output("stty -F " + pty_.slave_path() + " -a");
  if (rfc2217()) {
    // A Linux pty keeps cs8 and no parity whatever it is told, so of 19200,E,7,2
    // it shows the rate and the stop bits (the stand-in server of net_port_test
    // checks the data bits and parity on the wire).
    EXPECT_NE(stty.find("speed 19200 baud"), std::string::npos) << stty;
    EXPECT_TRUE(has_word(stty, "cstopb")) << stty;
  } else {
    // Raw TCP cannot send the settings: the pty keeps ser2net's own.
    EXPECT_NE(stty.find("speed 9600 baud"), std::string::npos) << stty;
    for (const char* flag : {"cs8", "-parenb", "-cstopb"})
      EXPECT_TRUE(has_word(stty, flag)) << flag << "\n" << stty;
  }
}

TEST_P(Ser2netInTmux, BinaryUploadOfEveryByteValueArrivesByteForByte) {
  const std::string data = random_bytes(1 << 20, 42);
  dir_.write("b.bin", data);
  t_->keys("M-f");
  ASSERT_TRUE(t_->wait_for_text("Enter file name:"));
  t_->text("b.bin");
  t_->keys("Enter");
  const std::string got = pty_.receive(60000, data.size());
  EXPECT_EQ(data.size(), got.size());
  EXPECT_TRUE(got == data);
}

TEST_P(Ser2netInTmux, AltXStillEndsTheProgramOnceTheServerHasGone) {
  ASSERT_TRUE(pty_.send("before\r\n"));
  ASSERT_TRUE(t_->wait_for_text("before"));
  server_->stop();
  std::this_thread::sleep_for(std::chrono::milliseconds(1500));  // a few failed reads
  t_->keys("M-x");
  ASSERT_TRUE(t_->wait_for_text("Exit Larkpin? Yes")) << t_->screen();
  t_->keys("Enter");
  ASSERT_TRUE(t_->wait_for_text("ENDED")) << t_->screen();
  EXPECT_EQ("rc=0\n", dir_.read("rc"));
}

// The receiver in this process on com_handle, opened through ser2net; lrzsz's sb
// sends from the pseudo-terminal's far side.
class Ser2netYmodem : public Ser2net {};

// Each file of a batch costs the header time-out after it, so Y and G run as
// tests of their own, side by side.
void receive_batch_through_server(TempDir& dir, Mode mode, const char* sender, UCHAR letter) {
  const std::size_t sizes[] = {0, 1, 128, 1025, 256 * 1024};
  fs::create_directory(dir.path("batch"));
  fs::create_directory(dir.path("got"));
  std::string names;
  std::vector<std::pair<std::string, std::string>> files;
  for (std::size_t size : sizes) {
    const std::string name = "f" + std::to_string(size) + ".bin";
    files.push_back({name, random_bytes(size, static_cast<unsigned>(size) + 5)});
    dir.write("batch/" + name, files.back().second);
    names += " " + name;
  }
  FarSender far(dir, "cd batch && " + std::string(sender) + names);
  Ser2netServer server(dir, pts_path(far.port_name()), mode);
  ASSERT_TRUE(server.listening());
  ASSERT_FALSE(open_port_as(server.name().c_str(), &com_handle));
  ASSERT_EQ(0, setup_line(9600, 'N', 8, 1));
  int calls = 0;
  const USHORT r = receive_whole_batch(dir.path("got").c_str(), letter, &calls);
  EXPECT_EQ(0, r);
  EXPECT_EQ(static_cast<int>(files.size()) + 1, calls);
  for (const auto& [name, data] : files) EXPECT_TRUE(dir.read("got/" + name) == data) << name;
  (void)port_close(com_handle);
}

TEST_P(Ser2netYmodem, BatchFromLrzszWithY) {
  if (!have("sb")) GTEST_SKIP() << "needs lrzsz";
  receive_batch_through_server(dir_, GetParam(), "sb -q -k", 'Y');
}

TEST_P(Ser2netYmodem, BatchFromLrzszWithG) {
  if (!have("sb")) GTEST_SKIP() << "needs lrzsz";
  receive_batch_through_server(dir_, GetParam(), "sb -q", 'G');
}

TEST_P(Ser2netYmodem, AStoppedServerIsALostPortAndAStartedOneOpensAgain) {
  PtyPair pty;
  ASSERT_TRUE(pty.ok());
  Ser2netServer server(dir_, pty.slave_path(), GetParam());
  ASSERT_TRUE(server.listening());
  ASSERT_FALSE(open_port_as(server.name().c_str(), &com_handle));
  ASSERT_EQ(0, setup_line(9600, 'N', 8, 1));
  ASSERT_TRUE(pty.send("up"));
  char buf[16];
  IoResult got = read_chars(com_handle, buf, sizeof buf);
  ASSERT_FALSE(got.error);
  EXPECT_EQ("up", std::string(buf, got.count));

  server.stop();
  std::error_code rc;
  for (int i = 0; i < 10 && !rc; ++i) rc = read_chars(com_handle, buf, sizeof buf).error;
  EXPECT_EQ(rc, std::errc::io_error);
  const auto start = std::chrono::steady_clock::now();
  EXPECT_EQ(read_chars(com_handle, buf, sizeof buf).error, std::errc::io_error);
  EXPECT_GE(std::chrono::steady_clock::now() - start, std::chrono::milliseconds(800));
  (void)port_close(com_handle);

  // Down, the open fails and says why; up again, the same name opens.
  EXPECT_TRUE(open_port_as(server.name().c_str(), &com_handle));
  EXPECT_EQ(server.name() + ": Connection refused", port_open_detail());
  ASSERT_TRUE(server.start());
  ASSERT_FALSE(open_port_as(server.name().c_str(), &com_handle));
  ASSERT_EQ(0, setup_line(9600, 'N', 8, 1));
  ASSERT_TRUE(pty.send("again"));
  got = read_chars(com_handle, buf, sizeof buf);
  ASSERT_FALSE(got.error);
  EXPECT_EQ("again", std::string(buf, got.count));
  (void)port_close(com_handle);
}

const auto MODE_NAME = [](const auto& info) {
  return info.param == Mode::RFC2217 ? "Rfc2217" : "RawTcp";
};
INSTANTIATE_TEST_SUITE_P(BothAccepters, Ser2netInTmux,
                         ::testing::Values(Mode::RFC2217, Mode::RAW_TCP), MODE_NAME);
INSTANTIATE_TEST_SUITE_P(BothAccepters, Ser2netYmodem,
                         ::testing::Values(Mode::RFC2217, Mode::RAW_TCP), MODE_NAME);

}  // namespace
