// The receiver against independent senders on real pseudo-terminals: lrzsz's sx
// and sb, and our own streaming XModem-G sender, each run by socat on the far
// side of a pty pair.
#include <gtest/gtest.h>

#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <string>
#include <thread>
#include <vector>

#include "line/line_setup.hpp"
#include "line/shared_state.hpp"
#include "tests/support/build_paths.hpp"
#include "tests/support/far_sender.hpp"
#include "tests/support/temp_dir.hpp"
#include "tests/support/transfer_data.hpp"
#include "transfer/xymodem/receiver.hpp"

namespace {

namespace fs = std::filesystem;

const std::size_t SIZES[] = {0, 1, 127, 128, 129, 1023, 1024, 1025, 100 * 1024, 1024 * 1024};

// XModem keeps the sender's fill: the data, then 0x1A up to a 128-byte boundary
// (or a 1024 one for the last 1K block).
void expect_xmodem_file(const std::string& got, const std::string& sent, const char* what) {
  ASSERT_GE(got.size(), sent.size()) << what;
  EXPECT_TRUE(got.compare(0, sent.size(), sent) == 0) << what;
  EXPECT_EQ(got.size() % 128, 0u) << what;
  EXPECT_LT(got.size() - sent.size(), 1024u) << what;
  EXPECT_EQ(got.find_first_not_of('\x1a', sent.size()), std::string::npos) << what;
}

class Lrzsz : public ::testing::Test {
 protected:
  void SetUp() override {
    if (!have("socat") || !have("sx") || !have("sb")) GTEST_SKIP() << "needs socat and lrzsz";
  }
  TempDir dir_;
};

struct XmodemMode {
  const char* name;
  const char* sender;
  UCHAR letter;
};

class LrzszXmodem : public Lrzsz, public ::testing::WithParamInterface<XmodemMode> {};

TEST_P(LrzszXmodem, EverySizeArrivesWithTheSendersFill) {
  const XmodemMode& m = GetParam();
  for (std::size_t size : SIZES) {
    const std::string data = random_bytes(size, static_cast<unsigned>(size));
    dir_.write("out.bin", data);
    FarSender far(dir_, std::string(m.sender) + " out.bin");
    ASSERT_TRUE(far.open());
    const std::string what =
        std::string(m.sender) + " " + static_cast<char>(m.letter) + " " + std::to_string(size);
    EXPECT_EQ(receive_file(dir_.path("in.bin").c_str(), m.letter), 0) << what;
    expect_xmodem_file(dir_.read("in.bin"), data, what.c_str());
  }
}

INSTANTIATE_TEST_SUITE_P(Senders, LrzszXmodem,
                         ::testing::Values(XmodemMode{"sx_checksum", "sx -q", 'X'},
                                           XmodemMode{"sx_crc", "sx -q", 'C'},
                                           XmodemMode{"sx_1k_crc", "sx -q -k", 'C'}),
                         [](const auto& info) { return std::string(info.param.name); });

// Each YModem file costs the header time-out after it, so the batch is split into
// groups of sizes that run side by side.
struct BatchCase {
  std::string name;
  const char* sender;
  UCHAR letter;
  std::vector<std::size_t> sizes;
};

class LrzszBatch : public Lrzsz, public ::testing::WithParamInterface<BatchCase> {};

TEST_P(LrzszBatch, EveryFileArrivesWithItsNameAndLength) {
  const BatchCase& m = GetParam();
  fs::create_directory(dir_.path("batch"));
  fs::create_directory(dir_.path("got"));
  std::string names;
  std::vector<std::pair<std::string, std::string>> files;
  for (std::size_t size : m.sizes) {
    const std::string name = "f" + std::to_string(size) + ".bin";
    files.push_back({name, random_bytes(size, static_cast<unsigned>(size) + 99)});
    dir_.write("batch/" + name, files.back().second);
    names += " " + name;
  }
  FarSender far(dir_, "cd batch && " + std::string(m.sender) + names);
  ASSERT_TRUE(far.open());
  int calls = 0;
  const USHORT r = receive_whole_batch(dir_.path("got").c_str(), m.letter, &calls);
  EXPECT_EQ(r, 0) << m.sender;
  EXPECT_EQ(calls, static_cast<int>(files.size()) + 1);
  for (const auto& [name, data] : files) EXPECT_EQ(dir_.read("got/" + name), data) << name;
}

std::vector<BatchCase> batch_cases() {
  const std::pair<const char*, std::vector<std::size_t>> groups[] = {
      {"empty_and_one", {0, 1}},
      {"around_128", {127, 128, 129}},
      {"around_1k", {1023, 1024, 1025}},
      {"large", {100 * 1024, 1024 * 1024}}};
  std::vector<BatchCase> cases;
  for (const auto& [group, sizes] : groups) {
    cases.push_back({std::string("ymodem_") + group, "sb -q -k", 'Y', sizes});
    cases.push_back({std::string("ymodem_g_") + group, "sb -q", 'G', sizes});
  }
  return cases;
}

INSTANTIATE_TEST_SUITE_P(Senders, LrzszBatch, ::testing::ValuesIn(batch_cases()),
                         [](const auto& info) { return info.param.name; });

// sb flushes its output as it ends, and on a pty the batch's closing header is
// lost with it (the other cases run sb with that flush made harmless). Every
// file was acknowledged whole: the batch is received all the same.
TEST_F(Lrzsz, AYmodemGBatchWhoseClosingHeaderSbFlushesAway) {
  fs::create_directory(dir_.path("batch"));
  fs::create_directory(dir_.path("got"));
  const std::string a = random_bytes(5000, 3), b = random_bytes(70000, 4);
  dir_.write("batch/a.bin", a);
  dir_.write("batch/b.bin", b);
  FarSender far(dir_, "cd batch && sb -q a.bin b.bin", true);
  ASSERT_TRUE(far.open());
  int calls = 0;
  const auto start = std::chrono::steady_clock::now();
  EXPECT_EQ(receive_whole_batch(dir_.path("got").c_str(), 'G', &calls), 0);
  const auto took = std::chrono::steady_clock::now() - start;
  EXPECT_EQ(calls, 3);
  EXPECT_EQ(dir_.read("got/a.bin"), a);
  EXPECT_EQ(dir_.read("got/b.bin"), b);
  EXPECT_LT(took, std::chrono::seconds(20));  // the error limit would take 24 s more
}

TEST_F(Lrzsz, XmodemGFromOurStreamingSender) {
  for (bool big : {false, true}) {
    for (std::size_t size : {std::size_t{1}, std::size_t{129}, std::size_t{1024 * 1024}}) {
      const std::string data = random_bytes(size, static_cast<unsigned>(size) + 7);
      dir_.write("g.bin", data);
      FarSender far(dir_, build_dir() + "/xmodem_g_sender" + (big ? " -k" : "") + " g.bin");
      ASSERT_TRUE(far.open());
      EXPECT_EQ(receive_file(dir_.path("in.bin").c_str(), 'F'), 0) << size;
      expect_xmodem_file(dir_.read("in.bin"), data, "F");
    }
  }
}

// sx starts on the G but waits for an ACK after each block; it sends its first
// block again when none comes (about ten seconds), and that repeat turns
// streaming off.
TEST_F(Lrzsz, XmodemGFromSxThatWaitsForAcks) {
  const std::string data = random_bytes(5000, 41);
  dir_.write("k.bin", data);
  FarSender far(dir_, "sx -q -k k.bin");
  ASSERT_TRUE(far.open());
  EXPECT_EQ(receive_file(dir_.path("in.bin").c_str(), 'F'), 0);
  expect_xmodem_file(dir_.read("in.bin"), data, "sx -k with F");
}

// python3-xmodem's sender answers a NAK to its EOT by sending the EOT again.
TEST_F(Lrzsz, XmodemFromPythonXmodem) {
  if (std::system("/usr/bin/python3 -c 'import xmodem' 2>/dev/null") != 0)
    GTEST_SKIP() << "needs python3-xmodem";
  const std::string script = (fs::path(source_dir()) / "tools/py_xmodem_send.py").string();
  struct Mode {
    const char* python_mode;
    UCHAR letter;
  } modes[] = {{"xmodem", 'X'}, {"xmodem", 'C'}, {"xmodem1k", 'C'}};
  for (const auto& m : modes) {
    for (std::size_t size : {std::size_t{1}, std::size_t{1025}, std::size_t{100 * 1024}}) {
      const std::string data = random_bytes(size, static_cast<unsigned>(size) + 5);
      dir_.write("py.bin", data);
      FarSender far(dir_, "/usr/bin/python3 " + script + " py.bin " + m.python_mode);
      ASSERT_TRUE(far.open());
      const std::string what = std::string(m.python_mode) + " " + static_cast<char>(m.letter) +
                               " " + std::to_string(size);
      EXPECT_EQ(receive_file(dir_.path("in.bin").c_str(), m.letter), 0) << what;
      expect_xmodem_file(dir_.read("in.bin"), data, what.c_str());
    }
  }
}

}  // namespace
