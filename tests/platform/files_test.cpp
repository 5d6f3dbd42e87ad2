// Files as File objects, the reasons they give, and the DOS text-mode reader.
#include <gtest/gtest.h>

#include <chrono>
#include <filesystem>
#include <fstream>
#include <future>
#include <sstream>
#include <string>

#include "platform/file.hpp"
#include "platform/testing/child_process.hpp"
#include "platform/testing/special_files.hpp"
#include "platform/text_file.hpp"

namespace {

namespace fs = std::filesystem;

// The directory name holds the process id, so test processes running side by side keep apart. Each
// test makes the directory afresh and removes it with all it holds.
class Files : public ::testing::Test {
 protected:
  void SetUp() override {
    dir_ = fs::temp_directory_path() / ("larkpin-files-" + std::to_string(::getpid()));
    fs::create_directories(dir_);
  }
  void TearDown() override { fs::remove_all(dir_); }
  std::string path(const char* name) { return (dir_ / name).string(); }
  // The stream is a temporary, so the bytes are flushed and the file is closed before the caller
  // opens it through the platform layer.
  static void put(const std::string& p, const std::string& bytes) {
    std::ofstream(p, std::ios::binary) << bytes;
  }
  static std::string get(const std::string& p) {
    std::ifstream f(p, std::ios::binary);
    std::stringstream s;
    s << f.rdbuf();
    return s.str();
  }
  fs::path dir_;
};

// A capture file's open and a received file's open, as the program makes them.
constexpr FileMode APPENDING = {FileAccess::read_write, IfExists::open, IfMissing::create,
                                FileSharing::deny_write};
constexpr FileMode REPLACING = {FileAccess::read_write, IfExists::replace, IfMissing::create,
                                FileSharing::deny_write};

std::span<const unsigned char> bytes(std::string_view s) {
  return {reinterpret_cast<const unsigned char*>(s.data()), s.size()};
}

TEST_F(Files, OpenActionsSharingAndSize) {
  const std::string p = path("capture.log");
  File f, second;
  FileOpened opened = FileOpened::existed;
  ASSERT_FALSE(f.open(p.c_str(), APPENDING, &opened));
  EXPECT_EQ(FileOpened::created, opened);
  // A second opener that denies writers is refused while the first holds it.
  EXPECT_EQ(second.open(p.c_str(), APPENDING), file_errc::in_use);
  EXPECT_EQ(second.open(p.c_str(), APPENDING).message(), "In use by another program");
  std::size_t n = 0;
  EXPECT_FALSE(f.write(bytes("abc"), &n));
  EXPECT_EQ(3u, n);
  f.close();

  ASSERT_FALSE(f.open(p.c_str(), APPENDING, &opened));
  EXPECT_EQ(FileOpened::existed, opened);
  EXPECT_EQ(FileKind::file, f.kind());
  std::uint64_t pos = 0;
  EXPECT_FALSE(f.seek(0, SeekFrom::end, &pos));
  EXPECT_EQ(3u, pos);
  EXPECT_FALSE(f.write(bytes("def"), &n));
  EXPECT_FALSE(f.resize(5));
  EXPECT_FALSE(f.size(&pos));
  EXPECT_EQ(5u, pos);
  f.close();
  EXPECT_EQ("abcde", get(p));

  // Replace-if-exists truncates; open-if-exists without create fails on a new name.
  ASSERT_FALSE(f.open(p.c_str(), REPLACING, &opened));
  EXPECT_EQ(FileOpened::truncated, opened);
  f.close();
  EXPECT_EQ("", get(p));
  const FileMode OLD_ONLY = {FileAccess::read_write, IfExists::open, IfMissing::fail,
                             FileSharing::shared};
  EXPECT_EQ(f.open(path("new").c_str(), OLD_ONLY), std::errc::no_such_file_or_directory);
  EXPECT_FALSE(f.is_open());
}

// The reason an open gives is the system's own, kept from the call that failed
// to the words the user reads: a directory is not "Permission denied", a loop of
// links not "Input/output error", as the codes of a table in between made them.
TEST_F(Files, AnOpenThatFailsNamesTheTrueReason) {
  fs::create_directory(path("folder"));
  fs::create_symlink("loop", path("loop"));
  ASSERT_TRUE(make_fifo(path("fifo")));
  put(path("kept"), "old");
  fs::permissions(path("kept"), fs::perms::owner_read);
  const struct {
    const char* name;
    const char* reason;
    bool as_root_too;  // root passes permission checks
  } cases[] = {
      {"folder", "Is a directory", true},
      {"loop", "Too many levels of symbolic links", true},
      {"fifo", "Not a regular file (a FIFO)", true},
      {"no/such/x.log", "No such file or directory", true},
      {"kept", "Permission denied", false},
  };
  for (const auto& c : cases) {
    if (!c.as_root_too && ::geteuid() == 0) continue;
    File f;
    const std::error_code ec = f.open(path(c.name).c_str(), APPENDING);
    EXPECT_TRUE(ec) << c.name;
    EXPECT_EQ(ec.message(), c.reason) << c.name;
    EXPECT_FALSE(f.is_open()) << c.name;
  }
  // Below a directory no link is followed, and nothing leads out of it.
  File f;
  EXPECT_EQ(f.open_beneath(dir_.c_str(), "loop", REPLACING).message(), "A symbolic link");
  EXPECT_EQ(f.open_beneath(dir_.c_str(), "../x", REPLACING).message(), "Leads out of the folder");
}

// Runs open_name on its own thread with a time limit, so an open that blocks
// fails the test instead of hanging it (a reader stuck on a FIFO is then let
// go). *returned says whether it came back in time; the result is whether it
// opened.
bool opens(const std::string& name, bool (*open_name)(const std::string&), bool* returned) {
  // The future of std::async waits for its thread when read and when destroyed, so a blocked open
  // has to be freed before this function can return at all. When the open came back in time, the
  // loop's first check finds it ready and releases nothing.
  auto done = std::async(std::launch::async, open_name, name);
  *returned = done.wait_for(std::chrono::seconds(5)) == std::future_status::ready;
  while (done.wait_for(std::chrono::milliseconds(10)) != std::future_status::ready)
    release_fifo_reader(name);
  return done.get();
}

bool open_as_capture(const std::string& name) {
  File f;
  return !f.open(name.c_str(), APPENDING);
}
bool open_as_receive_target(const std::string& name) {
  File f;
  return !f.open(name.c_str(), REPLACING);
}
bool open_as_upload_source(const std::string& name) {
  TextFile f;
  return !f.open(name.c_str(), false);
}

TEST_F(Files, OnlyRegularFilesAndQuietDevicesOpenAndNothingWaits) {
  // The FIFO and the plain file must exist before the table is run, because two of the ways create
  // missing names and would otherwise make regular files.
  ASSERT_TRUE(make_fifo(path("fifo")));
  put(path("plain"), "abc");
  const struct {
    const char* kind;
    std::string name;
    bool written;  // opens as a capture file and a receive target
    bool read;     // opens as an upload source
  } cases[] = {
      {"regular_file", path("plain"), true, true},
      {"fifo_without_a_writer", path("fifo"), false, false},
      // A device that is not a terminal takes what is written (never what is read:
      // /dev/zero would not end).
      {"character_device", "/dev/null", true, false},
      {"directory", dir_.string(), false, false},
  };
  // Every kind of file is tried in every way, and writes picks the column of the case that holds
  // the expected answer. The receive target empties the plain file before the upload source opens
  // it, which does no harm because only the opening is judged.
  const struct {
    const char* as;
    bool (*open_name)(const std::string&);
    bool writes;
  } ways[] = {{"capture", open_as_capture, true},
              {"receive_target", open_as_receive_target, true},
              {"upload_source", open_as_upload_source, false}};
  for (const auto& c : cases) {
    for (const auto& w : ways) {
      bool returned = false;
      EXPECT_EQ(opens(c.name, w.open_name, &returned), w.writes ? c.written : c.read)
          << c.kind << " as " << w.as;
      // Checked apart from the result: an open that blocked and was then released could still fail
      // as expected, and only this tells it from a prompt refusal.
      EXPECT_TRUE(returned) << c.kind << " as " << w.as;
    }
  }
}

TEST_F(Files, AWriteBeyondTheFileSizeLimitSaysWhy) {
  const std::string p = path("limited");
  const std::string report = run_with_file_size_limit(100, [&] {
    File f;
    if (f.open(p.c_str(), REPLACING)) return std::string();
    const std::string block(150, 'x');
    std::size_t n = 0;
    const std::error_code ec = f.write(bytes(block), &n);
    return std::to_string(n) + " " + ec.message();
  });
  EXPECT_EQ(report, "100 File too large");
  EXPECT_EQ(get(p), std::string(100, 'x'));
}

TEST(ErrorText, NamesTheReason) {
  EXPECT_TRUE(is_no_room(std::make_error_code(std::errc::no_space_on_device)));
  EXPECT_TRUE(is_no_room(std::make_error_code(std::errc::file_too_large)));
  EXPECT_FALSE(is_no_room(std::make_error_code(std::errc::io_error)));
}

std::string read_all(TextFile& f, std::size_t chunk) {
  std::string out;
  unsigned char buf[256];
  std::size_t n = 0;
  while (!f.read(std::span(buf, chunk), &n) && n > 0) out.append(reinterpret_cast<char*>(buf), n);
  return out;
}

TEST_F(Files, TextModeFoldsLineEndsAndStopsAtCtrlZ) {
  const struct {
    const char* name;
    std::string bytes;
    unsigned chunk;
    std::string text;
  } cases[] = {
      {"crlf", "a\r\nb\r\n", 64, "a\nb\n"},
      {"lone_lf", "a\nb\n", 64, "a\nb\n"},
      {"lone_cr_stays", "a\rb\r", 64, "a\rb\r"},
      {"crcrlf", "a\r\r\nb", 64, "a\r\nb"},
      {"pair_split_across_reads", "abc\r\ndef", 4, "abc\ndef"},
      {"cr_at_chunk_end_then_other", "abc\rdef", 4, "abc\rdef"},
      {"one_byte_reads", "x\r\ny\rz", 1, "x\ny\rz"},
      {"ctrl_z_ends",
       std::string("ab\x1a"
                   "cd",
                   5),
       64, "ab"},
      {"cr_before_ctrl_z",
       std::string("ab\r\x1a"
                   "cd",
                   6),
       64, "ab\r"},
      {"zero_bytes_stay", std::string("a\0b", 3), 64, std::string("a\0b", 3)},
      {"empty", "", 64, ""},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    const std::string p = path(c.name);
    put(p, c.bytes);
    TextFile text;
    ASSERT_FALSE(text.open(p.c_str(), true));
    EXPECT_EQ(c.text, read_all(text, c.chunk));
    TextFile binary;
    ASSERT_FALSE(binary.open(p.c_str(), false));
    EXPECT_EQ(c.bytes, read_all(binary, c.chunk));
  }
  TextFile missing;
  EXPECT_EQ(missing.open(path("missing").c_str(), true).message(), "No such file or directory");
  EXPECT_EQ(missing.seek(0), std::errc::bad_file_descriptor);
}

}  // namespace
