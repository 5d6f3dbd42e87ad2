/*
 * Checks which process is named as the maker of pseudo-terminal 0 when masters from different
 * /dev/pts instances share that number. The fixture builds a /proc in a temp dir, each test adds
 * processes with master(), and survey_pty_uses reads the tree. A process's root link decides
 * whether its terminal is ours.
 */
#include "platform/linux/pty_uses.hpp"

#include <gtest/gtest.h>

#include <filesystem>
#include <string>

#include "tests/support/temp_dir.hpp"

namespace {

namespace fs = std::filesystem;

// A /proc of masters of pseudo-terminal 0: each process sees a /dev/pts through
// its root, ours or a private instance of its own (a container's).
class PtyUses : public ::testing::Test {
 protected:
  void SetUp() override {
    fs::create_directories(dir_.path("ours/dev/pts"));
    fs::create_directories(dir_.path("private/dev/pts"));
    fs::create_directories(dir_.path("proc/self"));
    // The reference for "ours": the other processes' roots are compared with this one.
    fs::create_directory_symlink(dir_.path("ours"), dir_.path("proc/self/root"));
  }
  void master(const std::string& pid, const std::string& comm, const std::string& root) {
    const std::string p = "proc/" + pid;
    fs::create_directories(dir_.path(p + "/fd"));
    fs::create_directories(dir_.path(p + "/fdinfo"));
    dir_.write(p + "/stat", pid + " (" + comm + ") S 1 " + pid + " " + pid + " 0 0\n");
    fs::create_symlink("/dev/ptmx", dir_.path(p + "/fd/3"));
    // Every process gets index 0, so the number alone cannot tell the masters apart.
    dir_.write(p + "/fdinfo/3", "pos:\t0\nflags:\t02\ntty-index:\t0\n");
    fs::create_directory_symlink(dir_.path(root), dir_.path(p + "/root"));
  }
  TempDir dir_;
};

TEST_F(PtyUses, AMasterOfAnotherPtsInstanceIsNotTheHolderOfOurs) {
  master("100", "socat", "private");  // a container's /dev/pts/0
  master("200", "socat", "ours");
  const auto uses = survey_pty_uses(dir_.path("proc"));
  ASSERT_EQ(uses.count(0), 1u);
  EXPECT_EQ(uses.at(0).maker_pid, 200u);
}

TEST_F(PtyUses, AProcessWhoseRootCannotBeSeenCountsAsOurs) {
  master("100", "socat", "ours");
  // remove deletes the link itself and leaves the directory it points to.
  fs::remove(dir_.path("proc/100/root"));
  const auto uses = survey_pty_uses(dir_.path("proc"));
  ASSERT_EQ(uses.count(0), 1u);
  EXPECT_EQ(uses.at(0).maker_pid, 100u);
  EXPECT_EQ(uses.at(0).maker, "socat");
}

}  // namespace
