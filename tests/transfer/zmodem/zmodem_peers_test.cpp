// ZModem against lrzsz on real pseudo-terminals: sz into zmodem_receive and
// zmodem_send into rz, every file compared byte for byte.
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <cstdlib>
#include <filesystem>
#include <string>
#include <vector>

#include "line/shared_state.hpp"
#include "options/session_options.hpp"
#include "tests/support/build_paths.hpp"
#include "tests/support/far_sender.hpp"
#include "tests/support/teletype_text.hpp"
#include "tests/support/temp_dir.hpp"
#include "tests/support/transfer_data.hpp"
#include "transfer/zmodem/zmodem_receive.hpp"
#include "transfer/zmodem/zmodem_send.hpp"
#include "transfer/zmodem/zmodem_target.hpp"

namespace {

namespace fs = std::filesystem;

class ZmodemPeers : public ::testing::Test {
 protected:
  void SetUp() override {
    if (!have("socat") || !have("sz") || !have("rz")) GTEST_SKIP() << "needs socat and lrzsz";
    fs::create_directory(dir_.path("out"));
    fs::create_directory(dir_.path("in"));
  }
  // Writes the files into out/ and returns their names, blank-separated.
  std::string put(const std::vector<std::pair<std::string, std::string>>& files) {
    std::string names;
    for (const auto& [name, data] : files) {
      dir_.write("out/" + name, data);
      names += " " + name;
    }
    return names;
  }
  TempDir dir_;
};

std::vector<std::pair<std::string, std::string>> sized_files(const std::vector<std::size_t>& sizes,
                                                             unsigned seed) {
  std::vector<std::pair<std::string, std::string>> files;
  files.reserve(sizes.size());
  for (std::size_t size : sizes)
    files.push_back({"f" + std::to_string(size) + ".bin",
                     random_bytes(size, static_cast<unsigned>(size) + seed)});
  return files;
}

// Compared whole, but told by size and the first difference, not dumped.
::testing::AssertionResult same(const std::string& got, const std::string& want) {
  if (got == want) return ::testing::AssertionSuccess();
  std::size_t i = 0;
  while (i < got.size() && i < want.size() && got[i] == want[i]) ++i;
  return ::testing::AssertionFailure()
         << got.size() << " bytes, " << want.size() << " wanted, first difference at " << i;
}

const std::vector<std::size_t> SIZES = {0, 1, 1023, 1024, 1024 * 1024, 8 * 1024 * 1024};

TEST_F(ZmodemPeers, SzIntoLarkpinEverySizeAndItsTime) {
  const auto files = sized_files(SIZES, 3);
  const std::string names = put(files);
  // A known modification time for the first file.
  ASSERT_EQ(std::system(("touch -d @1000000000 " + dir_.path("out/f0.bin")).c_str()), 0);
  FarSender far(dir_, "cd out && sz -q" + names);
  ASSERT_TRUE(far.open());
  EXPECT_EQ(zmodem_receive(dir_.path("in").c_str()), 0);
  for (const auto& [name, data] : files) EXPECT_TRUE(same(dir_.read("in/" + name), data)) << name;
  struct stat st {};
  ASSERT_EQ(::stat(dir_.path("in/f0.bin").c_str(), &st), 0);
  EXPECT_EQ(st.st_mtime, 1000000000);
}

// sz's other ways of sending: every control escaped, 8K subpackets, a window,
// short frames.
TEST_F(ZmodemPeers, SzOptionsIntoLarkpin) {
  const auto files = sized_files({1, 300 * 1024}, 5);
  const std::string names = put(files);
  for (const char* options : {"-e", "-8", "-w 4096", "-l 2048 -L 512"}) {
    fs::remove_all(dir_.path("in"));
    fs::create_directory(dir_.path("in"));
    FarSender far(dir_, "cd out && sz -q " + std::string(options) + names);
    ASSERT_TRUE(far.open());
    EXPECT_EQ(zmodem_receive(dir_.path("in").c_str()), 0) << options;
    for (const auto& [name, data] : files)
      EXPECT_TRUE(same(dir_.read("in/" + name), data)) << name << " " << options;
  }
}

TEST_F(ZmodemPeers, ABatchOfTenFromSz) {
  std::vector<std::size_t> sizes;
  for (std::size_t i = 0; i < 10; ++i) sizes.push_back(i * 7919 + 11);
  const auto files = sized_files(sizes, 9);
  const std::string names = put(files);
  FarSender far(dir_, "cd out && sz -q" + names);
  ASSERT_TRUE(far.open());
  EXPECT_EQ(zmodem_receive(dir_.path("in").c_str()), 0);
  for (const auto& [name, data] : files) EXPECT_TRUE(same(dir_.read("in/" + name), data)) << name;
}

TEST_F(ZmodemPeers, AnExistingFileIsKeptAndTheNewOneGetsAFreeName) {
  const auto files = sized_files({5000}, 1);
  const std::string names = put(files);
  dir_.write("in/f5000.bin", "old");
  dir_.write("in/f5000.bin.1", "older");
  FarSender far(dir_, "cd out && sz -q" + names);
  ASSERT_TRUE(far.open());
  EXPECT_EQ(zmodem_receive(dir_.path("in").c_str()), 0);
  EXPECT_EQ(dir_.read("in/f5000.bin"), "old");
  EXPECT_EQ(dir_.read("in/f5000.bin.1"), "older");
  EXPECT_TRUE(same(dir_.read("in/f5000.bin.2"), files[0].second));
}

// sz -r onto a file that is there: it stays as it is, and the file arrives
// whole under a free name, as lrzsz's rz does.
TEST_F(ZmodemPeers, SzResumeNeverWritesIntoAFileThatIsThere) {
  session_options.zmodem_resume = true;
  const auto files = sized_files({600 * 1024 + 17}, 4);
  const std::string names = put(files);
  const std::string half = files[0].second.substr(0, 300 * 1024 + 5);
  dir_.write("in/" + files[0].first, half);
  FarSender far(dir_, "cd out && sz -q -r" + names);
  ASSERT_TRUE(far.open());
  EXPECT_EQ(zmodem_receive(dir_.path("in").c_str()), 0);
  session_options.zmodem_resume = false;
  EXPECT_TRUE(same(dir_.read("in/" + files[0].first), half));
  EXPECT_TRUE(same(dir_.read("in/" + files[0].first + ".1"), files[0].second));
}

TEST_F(ZmodemPeers, LarkpinIntoRzEverySize) {
  const auto files = sized_files(SIZES, 7);
  put(files);
  FarSender far(dir_, "cd in && rz -q");
  ASSERT_TRUE(far.open());
  std::vector<std::string> paths;
  paths.reserve(files.size());
  for (const auto& f : files) paths.push_back(dir_.path("out/" + f.first));
  std::vector<const char*> args = c_strings(paths);
  EXPECT_EQ(zmodem_send(args.data(), static_cast<int>(args.size())), 0);
  for (const auto& [name, data] : files) EXPECT_TRUE(same(dir_.read("in/" + name), data)) << name;
}

std::string relay() {
  return "/usr/bin/python3 " + (fs::path(source_dir()) / "tools/line_relay.py").string();
}

// A line that changes a byte in every 50 000 of sz's output: each damaged
// subpacket is asked for again by ZRPOS, and the files end whole.
TEST_F(ZmodemPeers, ADamagingLineIsRecoveredByZrpos) {
  const auto files = sized_files({1024 * 1024, 100 * 1024}, 13);
  const std::string names = put(files);
  FarSender far(dir_, "cd out && " + relay() + " --damage-every 50000 -- sz -q" + names);
  ASSERT_TRUE(far.open());
  EXPECT_EQ(zmodem_receive(dir_.path("in").c_str()), 0);
  for (const auto& [name, data] : files) EXPECT_TRUE(same(dir_.read("in/" + name), data)) << name;
}

// The line breaks half-way; what arrived stays in NAME.part, and with
// --zmodem-resume sz -r goes on from there.
TEST_F(ZmodemPeers, ACutTransferIsResumedBySzR) {
  zm_forget_parts();
  session_options.zmodem_resume = true;
  const auto files = sized_files({2 * 1024 * 1024}, 14);
  const std::string names = put(files);
  const std::string part = "in/" + files[0].first + ".part";
  {
    FarSender far(dir_, "cd out && " + relay() + " --cut-after 1000000 -- sz -q" + names);
    ASSERT_TRUE(far.open());
    EXPECT_EQ(zmodem_receive(dir_.path("in").c_str()), 1);
  }
  const std::size_t kept = fs::file_size(dir_.path(part));
  EXPECT_GT(kept, 0u);
  EXPECT_LT(kept, files[0].second.size());
  EXPECT_TRUE(same(dir_.read(part), files[0].second.substr(0, kept)));
  EXPECT_FALSE(fs::exists(dir_.path("in/" + files[0].first)));
  FarSender far(dir_, "cd out && sz -q -r" + names);
  ASSERT_TRUE(far.open());
  EXPECT_EQ(zmodem_receive(dir_.path("in").c_str()), 0);
  session_options.zmodem_resume = false;
  EXPECT_TRUE(same(dir_.read("in/" + files[0].first), files[0].second));
  EXPECT_FALSE(fs::exists(dir_.path(part)));
}

// On a line that damages, rz does not read the closing "OO" whole and sends
// its ZFIN again: the send answers it, and nothing of rz's reaches the screen
// or is left for the terminal to show, up to the host's line after rz.
TEST_F(ZmodemPeers, RzsClosingHeaderAfterADamagedOOIsNotShown) {
  const auto files = sized_files({100 * 1024}, 16);
  put(files);
  FarSender far(dir_, "cd in && " + relay() +
                          " --damage-every 3000 --damage-in 30000 --damage-lone-oo 1 -- rz -q;"
                          " echo RZ-ENDED");
  ASSERT_TRUE(far.open());
  const std::string path = dir_.path("out/" + files[0].first);
  const char* args[] = {path.c_str()};
  EXPECT_EQ(zmodem_send(args, 1), 0);
  EXPECT_TRUE(same(dir_.read("in/" + files[0].first), files[0].second));
  // What came after the send: shown by it, or still in the port.
  std::string shown, left;
  const auto seen = [&] {
    shown.clear();
    for (int row = 0; row < 25; ++row) shown += trimmed(row) + "\n";
    return shown.find("RZ-ENDED") != std::string::npos ||
           left.find("RZ-ENDED") != std::string::npos;
  };
  for (int i = 0; i < 40 && !seen(); ++i) {  // rz waits 10 s for an answer
    UCHAR buf[512];
    const std::size_t got = port_read(com_handle, buf).count;
    left.append(reinterpret_cast<const char*>(buf), got);
  }
  EXPECT_TRUE(seen()) << "screen:\n" << shown << "port: " << left;
  EXPECT_EQ(shown.find("B08"), std::string::npos) << shown;
  EXPECT_EQ(left.find("**\x18"
                      "B08"),
            std::string::npos)
      << left;
}

// Larkpin's sender on a line that damages both ways: rz asks again by ZRPOS,
// and its damaged answers are asked again.
TEST_F(ZmodemPeers, LarkpinIntoRzOverADamagingLine) {
  const auto files = sized_files({1024 * 1024}, 15);
  put(files);
  FarSender far(dir_, "cd in && " + relay() + " --damage-every 3000 --damage-in 50000 -- rz -q");
  ASSERT_TRUE(far.open());
  const std::string path = dir_.path("out/" + files[0].first);
  const char* args[] = {path.c_str()};
  EXPECT_EQ(zmodem_send(args, 1), 0);
  EXPECT_TRUE(same(dir_.read("in/" + files[0].first), files[0].second));
}

}  // namespace
