// Kermit against C-Kermit and gkermit on real pseudo-terminals, both ways, every
// file compared byte for byte and its date checked.
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <string>
#include <vector>

#include "options/session_options.hpp"
#include "tests/support/build_paths.hpp"
#include "tests/support/far_sender.hpp"
#include "tests/support/temp_dir.hpp"
#include "tests/support/transfer_data.hpp"
#include "transfer/kermit/kermit_receive.hpp"
#include "transfer/kermit/kermit_send.hpp"

namespace {

namespace fs = std::filesystem;
using Files = std::vector<std::pair<std::string, std::string>>;

// The two peers, as a sender and as a receiver of binary files, names kept as
// they are (C-Kermit takes its settings before the command only through -C).
struct Peer {
  const char* tool;
  const char* send;  // with %s for the names, each as {name}
  const char* receive;
  bool braces;  // names go as {name}, else as 'name'
  bool dates;   // gkermit neither sends nor keeps a file's date
};
const Peer PEERS[] = {
    {"kermit", "kermit -Y -q -C \"set file names literal, set file type binary, msend%s, exit\"",
     "kermit -Y -q -C \"set file names literal, set file type binary, receive, exit\"", true, true},
    {"gkermit", "gkermit -q -P -i -s%s", "gkermit -q -P -i -r", false, false},
};

class KermitPeers : public ::testing::TestWithParam<Peer> {
 protected:
  void SetUp() override {
    if (!have("socat") || !have(GetParam().tool)) GTEST_SKIP() << "needs socat and the peer";
    fs::create_directory(dir_.path("out"));
    fs::create_directory(dir_.path("in"));
  }
  // Writes the files into out/, each dated, and returns their names quoted.
  std::string put(const Files& files) {
    std::string names;
    for (const auto& [name, data] : files) {
      dir_.write("out/" + name, data);
      const std::string cmd = "touch -d @1000000000 '" + dir_.path("out/" + name) + "'";
      EXPECT_EQ(std::system(cmd.c_str()), 0);
      names += GetParam().braces ? " {" + name + "}" : " '" + name + "'";
    }
    return names;
  }
  void expect_arrived(const Files& files) {
    for (const auto& [name, data] : files) {
      const std::string got = dir_.read("in/" + name);
      std::size_t i = 0;
      while (i < got.size() && i < data.size() && got[i] == data[i]) ++i;
      EXPECT_TRUE(got == data) << name << ": " << got.size() << " bytes, " << data.size()
                               << " wanted, first difference at " << i;
      if (!GetParam().dates) continue;
      struct stat st {};
      ASSERT_EQ(::stat(dir_.path("in/" + name).c_str(), &st), 0) << name;
      EXPECT_EQ(st.st_mtime, 1000000000) << name;
    }
  }
  std::string send_command(const std::string& names) {
    char line[1024];
    std::snprintf(line, sizeof line, GetParam().send, names.c_str());
    return std::string("cd out && ") + line;
  }
  // socat takes quotes out of its command line: the peer's runs from a script.
  std::string script(const std::string& command) {
    dir_.write("peer.sh", command + "\n");
    return "sh peer.sh";
  }
  TempDir dir_;
};

Files sized_files(const std::vector<std::size_t>& sizes, unsigned seed) {
  Files files;
  for (std::size_t size : sizes)
    files.push_back({"f" + std::to_string(size) + ".bin",
                     random_bytes(size, static_cast<unsigned>(size) + seed)});
  return files;
}

const std::vector<std::size_t> SIZES = {0, 1, 94, 95, 1024 * 1024, 8 * 1024 * 1024};

TEST_P(KermitPeers, PeerSendsABatchOfEverySize) {
  Files files = sized_files(SIZES, 3);
  files.push_back({"a name with spaces", random_bytes(3000, 9)});
  const std::string names = put(files);
  FarSender far(dir_, script(send_command(names)));
  ASSERT_TRUE(far.open());
  EXPECT_EQ(kermit_receive(dir_.path("in").c_str()), 0);
  expect_arrived(files);
}

TEST_P(KermitPeers, PeerReceivesABatchOfEverySize) {
  Files files = sized_files(SIZES, 5);
  files.push_back({"a name with spaces", random_bytes(3000, 11)});
  put(files);
  FarSender far(dir_, script(std::string("cd in && ") + GetParam().receive));
  ASSERT_TRUE(far.open());
  std::vector<std::string> paths;
  paths.reserve(files.size());
  for (const auto& f : files) paths.push_back(dir_.path("out/" + f.first));
  std::vector<const char*> args = c_strings(paths);
  EXPECT_EQ(kermit_send(args.data(), static_cast<int>(args.size())), 0);
  expect_arrived(files);
}

// C-Kermit with the widest settings, then with even and odd parity too: a window of 31,
// 9024-byte packets, and every 8th bit prefixed as a 7-bit line needs, both ways.
// (A pseudo-terminal takes no 7E1: the parity is C-Kermit's, seen on its packets.)
TEST_P(KermitPeers, WideWindowsLongPacketsAndParity) {
  if (!GetParam().braces) GTEST_SKIP() << "C-Kermit's settings";
  const char* settings =
      "set file names literal, set file type binary, set window 31, set receive packet-length "
      "9024";
  for (const char* parity : {"", ", set parity even", ", set parity odd"}) {
    const std::string set = std::string(settings) + parity;
    Files files = sized_files({1024 * 1024, 7}, static_cast<unsigned>(std::strlen(parity)));
    fs::remove_all(dir_.path("in"));
    fs::create_directory(dir_.path("in"));
    const std::string names = put(files);
    {
      FarSender far(dir_,
                    script("cd out && kermit -Y -q -C \"" + set + ", msend" + names + ", exit\""));
      ASSERT_TRUE(far.open());
      EXPECT_EQ(kermit_receive(dir_.path("in").c_str()), 0) << set;
      expect_arrived(files);
    }
    fs::remove_all(dir_.path("in"));
    fs::create_directory(dir_.path("in"));
    FarSender far(dir_, script("cd in && kermit -Y -q -C \"" + set + ", receive, exit\""));
    ASSERT_TRUE(far.open());
    std::vector<std::string> paths;
    for (const auto& f : files) paths.push_back(dir_.path("out/" + f.first));
    const char* args[] = {paths[0].c_str(), paths[1].c_str()};
    EXPECT_EQ(kermit_send(args, 2), 0) << set;
    expect_arrived(files);
  }
}

// A line said to be reliable: both sides stream (no ACK for each data packet),
// both ways, and the files end whole.
TEST_P(KermitPeers, StreamingOnAReliableLine) {
  const Files files = sized_files({2 * 1024 * 1024 + 1, 95}, 41);
  const std::string names = put(files);
  struct Reliable {
    Reliable() { session_options.kermit_reliable = true; }
    ~Reliable() { session_options.kermit_reliable = false; }
  } reliable;
  const std::string on = GetParam().braces ? "set streaming on, set reliable on, " : "";
  std::string line(GetParam().send);
  if (GetParam().braces) line.insert(line.find("set file"), on);
  {
    char cmd[1024];
    std::snprintf(cmd, sizeof cmd, line.c_str(), names.c_str());
    FarSender far(dir_, script(std::string("cd out && ") + cmd));
    ASSERT_TRUE(far.open());
    ::testing::internal::CaptureStdout();
    EXPECT_EQ(kermit_receive(dir_.path("in").c_str()), 0);
    const std::string said = ::testing::internal::GetCapturedStdout();
    EXPECT_NE(said.find(", streaming"), std::string::npos) << said;
    expect_arrived(files);
  }
  fs::remove_all(dir_.path("in"));
  fs::create_directory(dir_.path("in"));
  std::string receive(GetParam().receive);
  if (GetParam().braces) receive.insert(receive.find("set file"), on);
  FarSender far(dir_, script("cd in && " + receive));
  ASSERT_TRUE(far.open());
  std::vector<std::string> paths;
  for (const auto& f : files) paths.push_back(dir_.path("out/" + f.first));
  const char* args[] = {paths[0].c_str(), paths[1].c_str()};
  ::testing::internal::CaptureStdout();
  EXPECT_EQ(kermit_send(args, 2), 0);
  const std::string said = ::testing::internal::GetCapturedStdout();
  EXPECT_NE(said.find(", streaming"), std::string::npos) << said;
  expect_arrived(files);
}

std::string relay() {
  return "/usr/bin/python3 " + (fs::path(source_dir()) / "tools/line_relay.py").string();
}

// The peer's command (run in where) behind the relay with faults: gkermit on
// the relay's pipes; C-Kermit, which needs a terminal, on a pseudo-terminal that
// socat joins to the relay (ended when the far side's socat is).
std::string behind_relay(const Peer& peer, const std::string& faults, const std::string& where,
                         std::string command) {
  if (!peer.braces) return "cd " + where + " && " + relay() + faults + command;
  command.replace(command.find("-C \""), 4, "-l ../ck -C \"set carrier-watch off, ");
  return "cd " + where + "\n( i=0; while [ ! -e ../ck ] && [ $i -lt 600 ]; do sleep 0.05; " +
         "i=$((i+1)); done\n  " + command + " ) </dev/null >/dev/null 2>&1 &\nexec " + relay() +
         faults + "socat STDIO PTY,link=../ck,rawer,wait-slave";
}

// A line that changes a byte now and then, or loses one in every 100 000, both
// ways: each damaged or shortened packet or answer is asked for again (or timed
// out and sent again), and the files end byte-exact.
TEST_P(KermitPeers, ADamagingLineBothWaysEndsWhole) {
  struct Line {
    const char* faults;
    std::size_t size;
  };
  const Line lines[] = {
      {" --damage-every 25000 --damage-in 25000 -- ", 40 * 1024 + 3},
      {" --drop-every 100000 --drop-in 100000 -- ", 200 * 1024 + 7},
  };
  for (const Line& l : lines) {
    SCOPED_TRACE(l.faults);
    fs::remove_all(dir_.path("in"));
    fs::create_directory(dir_.path("in"));
    const Files files = sized_files({l.size}, 31);
    const std::string names = put(files);
    {
      FarSender far(
          dir_, script(behind_relay(GetParam(), l.faults, "out", send_command(names).substr(10))));
      ASSERT_TRUE(far.open());
      EXPECT_EQ(kermit_receive(dir_.path("in").c_str()), 0);
      expect_arrived(files);
    }
    fs::remove_all(dir_.path("in"));
    fs::create_directory(dir_.path("in"));
    FarSender far(dir_, script(behind_relay(GetParam(), l.faults, "in", GetParam().receive)));
    ASSERT_TRUE(far.open());
    const std::string path = dir_.path("out/" + files[0].first);
    const char* args[] = {path.c_str()};
    EXPECT_EQ(kermit_send(args, 1), 0);
    expect_arrived(files);
  }
}

// A receive cut half-way (gkermit through a line that breaks), then C-Kermit's
// RESEND of the same file: what arrived is in NAME.part, the sender is told its
// length, only the rest comes, and the file is put in place whole.
TEST_P(KermitPeers, ResendGoesOnFromWhatArrived) {
  if (!GetParam().braces || !have("gkermit")) GTEST_SKIP() << "C-Kermit's resend after gkermit";
  const Files files = sized_files({600 * 1024 + 17}, 51);
  const std::string names = put(files);
  const std::string& name = files[0].first;
  {
    FarSender far(dir_, script("cd out && " + relay() +
                               " --cut-after 300000 -- gkermit -q -P -i -s " + name));
    ASSERT_TRUE(far.open());
    EXPECT_EQ(kermit_receive(dir_.path("in").c_str()), 1);
  }
  ASSERT_TRUE(fs::exists(dir_.path("in/" + name + ".part")));
  EXPECT_FALSE(fs::exists(dir_.path("in/" + name)));
  FarSender far(dir_, script("cd out && kermit -Y -q -C \"set file names literal, set file type "
                             "binary, resend " +
                             name + ", exit\""));
  ASSERT_TRUE(far.open());
  ::testing::internal::CaptureStdout();
  EXPECT_EQ(kermit_receive(dir_.path("in").c_str()), 0);
  const std::string said = ::testing::internal::GetCapturedStdout();
  EXPECT_NE(said.find("Resuming"), std::string::npos) << said;
  expect_arrived(files);
  EXPECT_FALSE(fs::exists(dir_.path("in/" + name + ".part")));
  EXPECT_FALSE(fs::exists(dir_.path("in/" + name + ".1")));
}

// Larkpin's resend to C-Kermit, which has part of the file already (as a cut
// receive leaves it): C-Kermit's answer to the A packet gives that part's length
// and only the rest goes; the file ends byte-exact. A part that differs from the
// file's start shows that what was there was kept, not sent again.
TEST_P(KermitPeers, LarkpinResendsFromWhatTheReceiverHas) {
  if (!GetParam().braces) GTEST_SKIP() << "C-Kermit's recovery";
  Files files = sized_files({700 * 1024 + 5}, 61);
  put(files);
  const std::string& name = files[0].first;
  const std::size_t had = 300 * 1024 + 11;
  std::string kept = files[0].second.substr(0, had);
  kept[had / 2] = static_cast<char>(kept[had / 2] ^ 0x55);
  dir_.write("in/" + name, kept);
  FarSender far(dir_, script(std::string("cd in && ") + GetParam().receive));
  ASSERT_TRUE(far.open());
  const std::string path = dir_.path("out/" + name);
  const char* args[] = {path.c_str()};
  struct Resend {
    Resend() { session_options.kermit_resend = true; }
    ~Resend() { session_options.kermit_resend = false; }
  } resend;
  ::testing::internal::CaptureStdout();
  EXPECT_EQ(kermit_send(args, 1), 0);
  const std::string said = ::testing::internal::GetCapturedStdout();
  EXPECT_NE(said.find("Resending " + path + " from " + std::to_string(had)), std::string::npos)
      << said;
  files[0].second.replace(0, had, kept);
  expect_arrived(files);
}

INSTANTIATE_TEST_SUITE_P(Peers, KermitPeers, ::testing::ValuesIn(PEERS),
                         [](const auto& info) { return std::string(info.param.tool); });

}  // namespace
