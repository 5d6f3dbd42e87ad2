// Files through the handle table and the DOS text-mode reader.
#include <gtest/gtest.h>

#include <chrono>
#include <filesystem>
#include <fstream>
#include <future>
#include <sstream>
#include <string>

#include "platform/dos_port.hpp"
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

TEST_F(Files, OpenActionsSharingAndSize) {
  const std::string p = path("capture.log");
  HFILE h = 0, h2 = 0;
  USHORT action = 0;
  // With 0x0011 a missing file is created and an existing one is opened with its contents kept;
  // the reported action tells which of the two happened.
  ASSERT_EQ(NO_ERROR, DosOpen(p.c_str(), &h, &action, 0, 0, 0x0011, 0x0022, 0));
  EXPECT_EQ(FILE_CREATED, action);
  // A second opener that denies writers is refused while the first holds it.
  EXPECT_EQ(ERROR_SHARING_VIOLATION, DosOpen(p.c_str(), &h2, &action, 0, 0, 0x0011, 0x0022, 0));
  USHORT n = 0;
  EXPECT_EQ(NO_ERROR, DosWrite(h, "abc", 3, &n));
  EXPECT_EQ(3, n);
  DosClose(h);

  ASSERT_EQ(NO_ERROR, DosOpen(p.c_str(), &h, &action, 0, 0, 0x0011, 0x0022, 0));
  EXPECT_EQ(FILE_EXISTED, action);
  // The 9 is a filler: if the call succeeded without storing a type, the comparison below would
  // fail.
  USHORT type = 9, attr = 9;
  EXPECT_EQ(NO_ERROR, DosQHandType(h, &type, &attr));
  EXPECT_EQ(HANDTYPE_FILE, type);
  ULONG pos = 0;
  // A fresh open starts at the beginning, so this seek is what makes the next write append. "abc"
  // becomes "abcdef", and the new size of 5 then cuts it to "abcde".
  EXPECT_EQ(NO_ERROR, DosChgFilePtr(h, 0, FILE_END, &pos));
  EXPECT_EQ(3u, pos);
  DosWrite(h, "def", 3, &n);
  EXPECT_EQ(NO_ERROR, DosNewSize(h, 5));
  DosClose(h);
  EXPECT_EQ("abcde", get(p));

  // Replace-if-exists truncates; open-if-exists without create fails on a new name.
  ASSERT_EQ(NO_ERROR, DosOpen(p.c_str(), &h, &action, 0, 0, 0x0012, 0x0022, 0));
  EXPECT_EQ(FILE_TRUNCATED, action);
  DosClose(h);
  EXPECT_EQ("", get(p));
  // A directory is refused even with the flags that accept an existing name.
  EXPECT_NE(NO_ERROR, DosOpen(dir_.c_str(), &h, &action, 0, 0, 0x0011, 0x0022, 0));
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

// The handle is closed at once, since one kept open would make the next open of the same file fail
// with a sharing violation.
bool dos_open_with(const std::string& name, USHORT flags) {
  HFILE h = 0;
  USHORT action = 0;
  const bool ok = DosOpen(name.c_str(), &h, &action, 0, 0, flags, 0x0022, 0) == NO_ERROR;
  if (ok) DosClose(h);
  return ok;
}

// Keeps what the file already holds, unlike the receive target below, which empties it.
bool open_as_capture(const std::string& name) {
  return dos_open_with(name, 0x0011);
}
bool open_as_receive_target(const std::string& name) {
  return dos_open_with(name, 0x0012);
}
// Goes through the text reader's own open call, in binary mode, where a negative handle means
// failure.
bool open_as_upload_source(const std::string& name) {
  const int f = file_open_read(name.c_str(), false);
  if (f >= 0) file_close(f);
  return f >= 0;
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
  // The block's findings come back as one string: the count written, then the reason. Of 150 bytes
  // 100 fit under the limit, so the count must be 100 and the call must still report an error. A
  // failed open gives an empty string, which cannot match.
  const std::string report = run_with_file_size_limit(100, [&] {
    HFILE h = 0;
    USHORT action = 0, n = 0;
    if (DosOpen(p.c_str(), &h, &action, 0, 0, 0x0012, 0x0022, 0) != NO_ERROR) return std::string();
    const std::string block(150, 'x');
    const USHORT rc = DosWrite(h, block.data(), 150, &n);
    DosClose(h);
    return std::to_string(n) + " " + error_text(rc);
  });
  EXPECT_EQ(report, "100 File too large");
  EXPECT_EQ(get(p), std::string(100, 'x'));
}

// A full device and a file grown past its limit have separate codes, so the user is told which of
// the two it was.
TEST(ErrorText, NamesTheReason) {
  EXPECT_STREQ(error_text(ERROR_DISK_FULL), "No space left on device");
  EXPECT_STREQ(error_text(ERROR_HANDLE_DISK_FULL), "File too large");
  EXPECT_STREQ(error_text(ERROR_WRITE_PROTECT), "Read-only file system");
  EXPECT_STREQ(error_text(ERROR_ACCESS_DENIED), "Permission denied");
  EXPECT_STREQ(error_text(ERROR_WRITE_FAULT), "Input/output error");
}

// chunk may be at most 256, the size of buf. Zero and negative results both end the loop, so a
// reader that returned 0 after merely holding back a CR would cut the text short here; the
// one-byte case depends on that.
std::string read_all(int h, unsigned chunk) {
  std::string out;
  char buf[256];
  for (int n; (n = file_read(h, buf, chunk)) > 0;) out.append(buf, static_cast<std::size_t>(n));
  return out;
}

TEST_F(Files, TextModeFoldsLineEndsAndStopsAtCtrlZ) {
  // In the two cases with chunk 4 the CR is the fourth byte, so a read can end on it before its
  // partner is known: a following LF folds the pair to one line feed, while a following "d" leaves
  // the CR in place. A CR before Ctrl-Z or at the end of the file is likewise kept.
  const struct {
    const char* name;
    // The literals with Ctrl-Z are split because "cd" would be taken as further hex digits of the
    // escape. The explicit length in "a\0b" keeps the zero byte from ending the string.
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
    // The case name serves as file name, so no case sees another's bytes.
    const std::string p = path(c.name);
    put(p, c.bytes);
    const int text = file_open_read(p.c_str(), true);
    ASSERT_GE(text, 0);
    EXPECT_EQ(c.text, read_all(text, c.chunk));
    file_close(text);
    // Binary mode must return the same file untouched: CRs stay and reading goes on past Ctrl-Z.
    const int binary = file_open_read(p.c_str(), false);
    EXPECT_EQ(c.bytes, read_all(binary, c.chunk));
    file_close(binary);
  }
  EXPECT_EQ(-1, file_open_read(path("missing").c_str(), true));
}

}  // namespace
