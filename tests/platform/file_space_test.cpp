// Opening below a directory without following links, and reserving disk space.
#include <gtest/gtest.h>

#include <cerrno>
#include <filesystem>
#include <string>
#include <type_traits>

#include "line/shared_state.hpp"
#include "platform/fake/fake_backend.hpp"
#include "platform/file.hpp"
#include "platform/seam/os2_types.hpp"
#include "platform/testing/file_size_limit.hpp"
#include "tests/support/fake_com.hpp"
#include "tests/support/temp_dir.hpp"

namespace {

namespace fs = std::filesystem;

// Replacing is what gives the link cases below their teeth: an open that followed a link to an
// existing file would empty it, and the test would see its text gone.
constexpr FileMode CREATE_OR_REPLACE = {FileAccess::read_write, IfExists::replace,
                                        IfMissing::create, FileSharing::deny_write};

std::error_code open_below(const std::string& dir, const char* name, File* file) {
  return file->open_beneath(dir.c_str(), name, CREATE_OR_REPLACE);
}

// A failed query is recorded as a test failure here, so the 0 it then returns cannot pass
// unnoticed for an empty file.
std::uint64_t size_of(const File& file) {
  std::uint64_t size = 0;
  EXPECT_FALSE(file.size(&size));
  return size;
}

// The span only borrows the characters, so the text must outlive the call that takes it; the
// string literals passed here do.
std::span<const unsigned char> bytes(std::string_view s) {
  return {reinterpret_cast<const unsigned char*>(s.data()), s.size()};
}

TEST(FileSpace, OpenBeneathTakesRealDirectoriesAndRefusesLinksAndDotDot) {
  TempDir dir;
  fs::create_directories(dir.path("a/b"));
  // This link leads back to a directory inside the tree, so its refusal shows that links are
  // refused as such, not only when they lead out.
  fs::create_symlink(dir.path("a"), dir.path("a/b/up"));
  dir.write("target", "keep");
  fs::create_symlink(dir.path("target"), dir.path("a/file_link"));
  // An empty code means the open must succeed; the second case shows that "." and a doubled slash
  // are passed over.
  const struct {
    const char* name;
    std::error_code expected;
  } cases[] = {{"a/b/new.txt", {}},
               {"a/./b//other.txt", {}},
               {"a/b/up/x.txt", file_errc::link_refused},
               {"a/file_link", file_errc::link_refused},
               {"a/../target", file_errc::leaves_directory},
               {"a/missing/x.txt", std::error_code(ENOENT, std::system_category())}};
  for (const auto& c : cases) {
    File file;
    EXPECT_EQ(open_below(dir.path(), c.name, &file), c.expected) << c.name;
    EXPECT_EQ(file.is_open(), !c.expected) << c.name;
  }
  EXPECT_EQ(dir.read("target"), "keep");
  EXPECT_TRUE(fs::exists(dir.path("a/b/new.txt")));
  // Here a/b/up/x.txt would have landed had the link up been followed.
  EXPECT_FALSE(fs::exists(dir.path("a/x.txt")));
}

TEST(FileSpace, AReservationKeepsTheSizeAndRespectsTheFileSizeLimit) {
  TempDir dir;
  File file;
  ASSERT_FALSE(open_below(dir.path(), "r.bin", &file));
  const std::error_code ec = file.reserve(0, 1 << 20);
  if (ec == std::errc::operation_not_supported) GTEST_SKIP() << "the file system cannot reserve";
  EXPECT_FALSE(ec) << ec.message();
  EXPECT_EQ(size_of(file), 0u);
  std::size_t written = 0;
  EXPECT_FALSE(file.write(bytes("0123456789"), &written));
  // Gives back all after the ten bytes written: 10 + 1048566 = 1048576, the end of the
  // reservation.
  EXPECT_FALSE(file.release(10, (1 << 20) - 10));
  EXPECT_EQ(size_of(file), 10u);
  {
    const FileSizeLimit limit(4096);
    EXPECT_FALSE(file.reserve(0, 4096));
    // 4000 + 200 = 4200 passes the limit of 4096, while the reservation above ends exactly on it
    // and is allowed.
    EXPECT_EQ(file.reserve(4000, 200), std::errc::file_too_large);
    EXPECT_TRUE(is_no_room(file.reserve(4000, 200)));
  }
  file.close();
  EXPECT_EQ(dir.read("r.bin"), "0123456789");
}

TEST(FileSpace, OffsetsPastFourGibibytesAreTakenAsTheyAre) {
  // Data at 1 GiB, and a reservation given back at 5 GiB: a 32-bit offset would
  // have punched its hole into the data.
  constexpr unsigned long long GIB = 1ULL << 30;
  TempDir dir;
  File file;
  ASSERT_FALSE(open_below(dir.path(), "big.bin", &file));
  ASSERT_FALSE(file.resize(GIB));  // sparse
  ASSERT_FALSE(file.seek(static_cast<std::int64_t>(GIB), SeekFrom::begin));
  std::size_t written = 0;
  ASSERT_FALSE(file.write(bytes("precious"), &written));
  // Cut to 32 bits, 5 GiB becomes 5 - 4 = 1 GiB, just where the text was written.
  if (file.release(5 * GIB, 4096) == std::errc::operation_not_supported)
    GTEST_SKIP() << "the file system cannot give space back";
  EXPECT_FALSE(file.resize(5 * GIB + 1));
  EXPECT_EQ(fs::file_size(dir.path("big.bin")), 5 * GIB + 1);
  std::uint64_t end = 0;
  EXPECT_FALSE(file.seek(0, SeekFrom::end, &end));
  EXPECT_EQ(end, 5 * GIB + 1);  // a position past 4 GiB, whole
  // Shrinks the file to end right after the eight bytes of text, which must survive both the
  // growth and the cut.
  EXPECT_FALSE(file.resize(GIB + 8));
  unsigned char back[8] = {};
  std::size_t got = 0;
  ASSERT_FALSE(file.seek(static_cast<std::int64_t>(GIB), SeekFrom::begin));
  EXPECT_FALSE(file.read(back, &got));
  // Building the string from got makes a short read fail the comparison.
  EXPECT_EQ(std::string(reinterpret_cast<char*>(back), got), "precious");
}

// A port's handle is of its own type: no file operation takes one, whether its
// device is there or gone (it once took the same handles and had to refuse a
// port at run time).
static_assert(!std::is_constructible_v<File, PortHandle>);
static_assert(!std::is_convertible_v<PortHandle, File>);

}  // namespace
