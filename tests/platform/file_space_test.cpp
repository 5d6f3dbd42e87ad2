// Opening below a directory without following links, and reserving disk space.
#include <gtest/gtest.h>

#include <filesystem>
#include <string>

#include "line/shared_state.hpp"
#include "platform/dos_port.hpp"
#include "platform/fake/fake_backend.hpp"
#include "platform/testing/file_size_limit.hpp"
#include "tests/support/fake_com.hpp"
#include "tests/support/temp_dir.hpp"

namespace {

namespace fs = std::filesystem;

constexpr USHORT CREATE_OR_REPLACE = OPEN_ACTION_CREATE_IF_NEW | OPEN_ACTION_REPLACE_IF_EXISTS;
constexpr USHORT READ_WRITE = OPEN_ACCESS_READWRITE | OPEN_SHARE_DENYWRITE;

USHORT open_below(const std::string& dir, const char* name, HFILE* file) {
  USHORT action;
  return open_file_beneath(dir.c_str(), name, file, &action, CREATE_OR_REPLACE, READ_WRITE);
}

ULONG size_of(HFILE file) {
  ULONG end = 0;
  DosChgFilePtr(file, 0, FILE_END, &end);
  return end;
}

TEST(FileSpace, OpenBeneathTakesRealDirectoriesAndRefusesLinksAndDotDot) {
  TempDir dir;
  fs::create_directories(dir.path("a/b"));
  fs::create_symlink(dir.path("a"), dir.path("a/b/up"));
  dir.write("target", "keep");
  fs::create_symlink(dir.path("target"), dir.path("a/file_link"));
  const struct {
    const char* name;
    USHORT expected;
  } cases[] = {{"a/b/new.txt", NO_ERROR},
               {"a/./b//other.txt", NO_ERROR},
               {"a/b/up/x.txt", ERROR_ACCESS_DENIED},
               {"a/file_link", ERROR_ACCESS_DENIED},
               {"a/../target", ERROR_ACCESS_DENIED},
               {"a/missing/x.txt", ERROR_FILE_NOT_FOUND}};
  for (const auto& c : cases) {
    HFILE file = 0;
    EXPECT_EQ(open_below(dir.path(), c.name, &file), c.expected) << c.name;
    if (c.expected == NO_ERROR) DosClose(file);
  }
  EXPECT_EQ(dir.read("target"), "keep");
  EXPECT_TRUE(fs::exists(dir.path("a/b/new.txt")));
  EXPECT_FALSE(fs::exists(dir.path("a/x.txt")));
}

TEST(FileSpace, AReservationKeepsTheSizeAndRespectsTheFileSizeLimit) {
  TempDir dir;
  HFILE file = 0;
  ASSERT_EQ(open_below(dir.path(), "r.bin", &file), NO_ERROR);
  const USHORT rc = reserve_file_space(file, 0, 1 << 20);
  if (rc == ERROR_INVALID_FUNCTION) GTEST_SKIP() << "the file system cannot reserve";
  EXPECT_EQ(rc, NO_ERROR);
  EXPECT_EQ(size_of(file), 0u);
  USHORT written = 0;
  EXPECT_EQ(DosWrite(file, "0123456789", 10, &written), NO_ERROR);
  EXPECT_EQ(release_file_space(file, 10, (1 << 20) - 10), NO_ERROR);
  EXPECT_EQ(size_of(file), 10u);
  {
    const FileSizeLimit limit(4096);
    EXPECT_EQ(reserve_file_space(file, 0, 4096), NO_ERROR);
    EXPECT_EQ(reserve_file_space(file, 4000, 200), ERROR_DISK_FULL);
  }
  DosClose(file);
  EXPECT_EQ(dir.read("r.bin"), "0123456789");
}

TEST(FileSpace, OffsetsPastFourGibibytesAreTakenAsTheyAre) {
  // Data at 1 GiB, and a reservation given back at 5 GiB: a 32-bit offset would
  // have punched its hole into the data.
  constexpr unsigned long long GIB = 1ULL << 30;
  TempDir dir;
  HFILE file = 0;
  ASSERT_EQ(open_below(dir.path(), "big.bin", &file), NO_ERROR);
  ASSERT_EQ(DosSetFileSizeL(file, GIB), NO_ERROR);  // sparse
  ASSERT_EQ(DosChgFilePtr(file, static_cast<LONG>(GIB), FILE_BEGIN, nullptr), NO_ERROR);
  USHORT written = 0;
  ASSERT_EQ(DosWrite(file, "precious", 8, &written), NO_ERROR);
  if (release_file_space(file, 5 * GIB, 4096) == ERROR_INVALID_FUNCTION)
    GTEST_SKIP() << "the file system cannot give space back";
  EXPECT_EQ(DosSetFileSizeL(file, 5 * GIB + 1), NO_ERROR);
  EXPECT_EQ(fs::file_size(dir.path("big.bin")), 5 * GIB + 1);
  EXPECT_EQ(DosSetFileSizeL(file, GIB + 8), NO_ERROR);
  char back[8] = {};
  USHORT got = 0;
  ASSERT_EQ(DosChgFilePtr(file, static_cast<LONG>(GIB), FILE_BEGIN, nullptr), NO_ERROR);
  EXPECT_EQ(DosRead(file, back, sizeof back, &got), NO_ERROR);
  EXPECT_EQ(std::string(back, got), "precious");
  DosClose(file);
}

TEST(FileSpace, APortIsNoFileAlsoWhileItsDeviceIsGone) {
  FakePlatform p;
  const KeepComHandle keep;
  FakePort& port = open_fake_com1(p.fake);
  for (const bool gone : {false, true}) {
    if (gone) {
      port.gone = true;
      UCHAR status = 0;  // the status request lets the device go
      ASSERT_EQ(DosDevIOCtl(&status, nullptr, ASYNC_GETCOMMSTATUS, IOCTL_ASYNC, com_handle), 0);
      ASSERT_EQ(status, COMSTATUS_DEVICE_GONE);
      ASSERT_FALSE(port.is_open);
    }
    EXPECT_EQ(reserve_file_space(com_handle, 0, 4096), ERROR_INVALID_HANDLE) << gone;
    EXPECT_EQ(release_file_space(com_handle, 0, 4096), ERROR_INVALID_HANDLE) << gone;
    EXPECT_EQ(set_file_mtime(com_handle, 0), ERROR_INVALID_HANDLE) << gone;
  }
  DosClose(com_handle);
}

}  // namespace
