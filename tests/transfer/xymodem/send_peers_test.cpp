// The sender against independent receivers on real pseudo-terminals: lrzsz's rx
// and rb, python3-xmodem's receiver, and our own receiver, each run by socat on
// the far side of a pty pair. One test per receiver and size, so they run side
// by side.
#include <gtest/gtest.h>

#include <chrono>
#include <filesystem>
#include <string>
#include <thread>
#include <vector>

#include "tests/support/build_paths.hpp"
#include "tests/support/far_sender.hpp"
#include "tests/support/temp_dir.hpp"
#include "tests/support/transfer_data.hpp"
#include "transfer/xymodem/sender.hpp"

namespace {

namespace fs = std::filesystem;

struct Size {
  const char* name;
  std::size_t bytes;
};
const Size SIZES[] = {{"empty", 0},
                      {"one_byte", 1},
                      {"short_block_less_1", 127},
                      {"short_block", 128},
                      {"short_block_plus_1", 129},
                      {"long_block_less_1", 1023},
                      {"long_block", 1024},
                      {"long_block_plus_1", 1025},
                      {"kib_100", 100 * 1024},
                      {"mib_1", 1024 * 1024}};

enum class Kept { with_fill, exact };

struct Peer {
  const char* name;
  const char* command;  // run in the test's directory; writes got.bin or into got/, and far.log
  char letter;
  Kept kept;
  const char* needs;  // a tool on the PATH, or a Python module
  bool takes_empty;   // python3-xmodem's receiver cannot take an empty file
};

const Peer PEERS[] = {
    {"rx_checksum", "rx -q got.bin 2>far.log", 'X', Kept::with_fill, "rx", true},
    {"rx_crc", "rx -q -c got.bin 2>far.log", 'C', Kept::with_fill, "rx", true},
    {"rx_crc_1k", "rx -q -c got.bin 2>far.log", 'K', Kept::with_fill, "rx", true},
    {"python_checksum", "/usr/bin/python3 %S/tools/xmodem_receive.py checksum got.bin 2>far.log",
     'X', Kept::with_fill, "xmodem", false},
    {"python_crc", "/usr/bin/python3 %S/tools/xmodem_receive.py crc got.bin 2>far.log", 'C',
     Kept::with_fill, "xmodem", false},
    {"python_crc_1k", "/usr/bin/python3 %S/tools/xmodem_receive.py crc got.bin 2>far.log", 'K',
     Kept::with_fill, "xmodem", false},
    {"ours_checksum", "%B/receive_tool $(far_port) X got.bin >far.log 2>&1", 'X', Kept::with_fill,
     "", true},
    {"ours_crc", "%B/receive_tool $(far_port) C got.bin >far.log 2>&1", 'C', Kept::with_fill, "",
     true},
    {"ours_crc_1k", "%B/receive_tool $(far_port) C got.bin >far.log 2>&1", 'K', Kept::with_fill, "",
     true},
    {"ours_ymodem", "mkdir -p got && %B/receive_tool $(far_port) Y got >far.log 2>&1", 'Y',
     Kept::exact, "", true},
    {"ours_ymodem_g", "mkdir -p got && %B/receive_tool $(far_port) G got >far.log 2>&1", 'G',
     Kept::exact, "", true},
};

void PrintTo(const Peer& p, std::ostream* os) {
  *os << p.name;
}
void PrintTo(const Size& s, std::ostream* os) {
  *os << s.name;
}

std::string expand(std::string command) {
  for (std::size_t at; (at = command.find("%S")) != std::string::npos;)
    command.replace(at, 2, source_dir());
  for (std::size_t at; (at = command.find("%B")) != std::string::npos;)
    command.replace(at, 2, build_dir());
  // Our receiver opens its own pty by name: /dev/tty is one file for every
  // terminal, and the port lock would keep parallel tests apart.
  return "far_port() { p=$(tty); echo PTS/${p#/dev/pts/}; }; " + command;
}

bool available(const Peer& p) {
  if (std::string(p.needs) == "xmodem")
    return std::system("/usr/bin/python3 -c 'import xmodem' 2>/dev/null") == 0;
  return p.needs[0] == '\0' || have(p.needs);
}

// Byte for byte, without printing a megabyte when they differ.
::testing::AssertionResult same(const std::string& got, const std::string& want) {
  if (got == want) return ::testing::AssertionSuccess();
  return ::testing::AssertionFailure() << got.size() << " bytes received of " << want.size();
}

// XModem keeps the fill: the data, then 0x1A up to a 128-byte boundary.
void expect_with_fill(const std::string& got, const std::string& sent) {
  ASSERT_GE(got.size(), sent.size());
  EXPECT_TRUE(same(got.substr(0, sent.size()), sent));
  EXPECT_EQ(got.size() % 128, 0u);
  EXPECT_LT(got.size() - sent.size(), 128u);
  EXPECT_EQ(got.find_first_not_of('\x1a', sent.size()), std::string::npos);
}

// Waits for the far command's exit status, written to "done".
int far_status(const TempDir& dir) {
  for (int i = 0; i < 600; ++i) {
    if (fs::exists(dir.path("done")) && !dir.read("done").empty())
      return std::stoi(dir.read("done"));
    std::this_thread::sleep_for(std::chrono::milliseconds(50));
  }
  return -1;
}

class SendToPeer : public ::testing::TestWithParam<std::tuple<Peer, Size>> {
 protected:
  void SetUp() override {
    if (!have("socat")) GTEST_SKIP() << "needs socat";
  }
  TempDir dir_;
};

TEST_P(SendToPeer, FileArrivesWhole) {
  const auto& [peer, size] = GetParam();
  if (!available(peer)) GTEST_SKIP() << "needs " << peer.needs;
  if (size.bytes == 0 && !peer.takes_empty) GTEST_SKIP() << "the receiver takes no empty file";
  const std::string data = random_bytes(size.bytes, static_cast<unsigned>(size.bytes) + 3);
  dir_.write("sent.bin", data);
  FarSender far(dir_, expand(peer.command) + "; echo $? > done");
  ASSERT_TRUE(far.open());
  const std::string path = dir_.path("sent.bin");
  const char* paths[] = {path.c_str()};
  EXPECT_EQ(send_files(paths, 1, static_cast<UCHAR>(peer.letter)), 0);
  EXPECT_EQ(far_status(dir_), 0) << dir_.read("far.log");
  if (peer.kept == Kept::exact) {
    EXPECT_TRUE(same(dir_.read("got/sent.bin"), data));
  } else {
    expect_with_fill(dir_.read("got.bin"), data);
  }
}

std::vector<std::tuple<Peer, Size>> all_cases() {
  std::vector<std::tuple<Peer, Size>> v;
  for (const Peer& p : PEERS)
    for (const Size& s : SIZES) v.emplace_back(p, s);
  return v;
}

INSTANTIATE_TEST_SUITE_P(Receivers, SendToPeer, ::testing::ValuesIn(all_cases()),
                         [](const auto& info) {
                           return std::string(std::get<0>(info.param).name) + "_" +
                                  std::get<1>(info.param).name;
                         });

// lrzsz's rb takes a batch of every size at once, under the names and lengths
// the headers gave.
// rb waits after each file, so the sizes go in two batches that run side by side.
void send_batch_to_rb(std::size_t from, std::size_t to) {
  if (!have("socat") || !have("rb")) GTEST_SKIP() << "needs socat and lrzsz";
  TempDir dir;
  fs::create_directory(dir.path("out"));
  fs::create_directory(dir.path("got"));
  std::vector<std::string> paths;
  std::vector<std::string> datas;
  for (std::size_t i = from; i < to; ++i) {
    const Size& s = SIZES[i];
    datas.push_back(random_bytes(s.bytes, static_cast<unsigned>(s.bytes) + 11));
    dir.write(std::string("out/") + s.name + ".bin", datas.back());
    paths.push_back(dir.path(std::string("out/") + s.name + ".bin"));
  }
  FarSender far(dir, "cd got && rb -q 2>../far.log; echo $? > ../done");
  ASSERT_TRUE(far.open());
  std::vector<const char*> p = c_strings(paths);
  EXPECT_EQ(send_files(p.data(), static_cast<int>(p.size()), 'Y'), 0);
  EXPECT_EQ(far_status(dir), 0) << dir.read("far.log");
  for (std::size_t i = from; i < to; ++i) {
    EXPECT_TRUE(same(dir.read(std::string("got/") + SIZES[i].name + ".bin"), datas[i - from]))
        << SIZES[i].name;
  }
}

TEST(SendBatch, RbKeepsNamesAndLengthsOfTheSmallSizes) {
  send_batch_to_rb(0, std::size(SIZES) / 2);
}

TEST(SendBatch, RbKeepsNamesAndLengthsOfTheLargeSizes) {
  send_batch_to_rb(std::size(SIZES) / 2, std::size(SIZES));
}

// rb on a pseudo-terminal flushes its output as it ends and so often drops its
// answer to the batch's closing header, and its pseudo-terminal goes with it:
// every file was acknowledged, so each batch still counts as sent, within
// seconds.
TEST(SendBatch, RbThatDropsItsLastAnswerStillGetsTheBatchSent) {
  if (!have("socat") || !have("rb")) GTEST_SKIP() << "needs socat and lrzsz";
  for (int run = 0; run < 4; ++run) {
    SCOPED_TRACE("batch " + std::to_string(run));
    TempDir dir;
    fs::create_directory(dir.path("got"));
    dir.write("a.bin", random_bytes(3000, 21 + run));
    dir.write("b.bin", random_bytes(130, 31 + run));
    FarSender far(dir, "cd got && rb -q 2>../far.log", true);
    ASSERT_TRUE(far.open());
    const std::string a = dir.path("a.bin"), b = dir.path("b.bin");
    const char* p[] = {a.c_str(), b.c_str()};
    const auto start = std::chrono::steady_clock::now();
    EXPECT_EQ(send_files(p, 2, 'Y'), 0);
    // Wide for a loaded machine, far below the minute and more of ten answer waits.
    EXPECT_LT(std::chrono::steady_clock::now() - start, std::chrono::seconds(40));
    // rb closes each file before it acknowledges its EOT. Its own end is not
    // awaited: now and then it misses the closing header and asks again only
    // after its ten-second time-out, long after the send has counted the batch.
    EXPECT_TRUE(same(dir.read("got/a.bin"), random_bytes(3000, 21 + run)));
    EXPECT_TRUE(same(dir.read("got/b.bin"), random_bytes(130, 31 + run)));
  }
}

// Our receiver takes a YModem-G batch of two files, each whole.
TEST(SendBatch, OurReceiverTakesAStreamedBatch) {
  if (!have("socat")) GTEST_SKIP() << "needs socat";
  TempDir dir;
  dir.write("a.bin", random_bytes(70000, 1));
  dir.write("b.bin", random_bytes(3, 2));
  FarSender far(dir, expand("mkdir -p got && %B/receive_tool $(far_port) G got >far.log 2>&1") +
                         "; echo $? > done");
  ASSERT_TRUE(far.open());
  const std::string a = dir.path("a.bin"), b = dir.path("b.bin");
  const char* p[] = {a.c_str(), b.c_str()};
  EXPECT_EQ(send_files(p, 2, 'G'), 0);
  EXPECT_EQ(far_status(dir), 0) << dir.read("far.log");
  EXPECT_TRUE(same(dir.read("got/a.bin"), random_bytes(70000, 1)));
  EXPECT_TRUE(same(dir.read("got/b.bin"), random_bytes(3, 2)));
}

}  // namespace
