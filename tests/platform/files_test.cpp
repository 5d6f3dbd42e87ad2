// Files through the handle table and the DOS text-mode reader.
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>

#include "platform/dos_port.hpp"
#include "platform/text_file.hpp"

namespace {

namespace fs = std::filesystem;

class Files : public ::testing::Test {
 protected:
  void SetUp() override {
    dir_ = fs::temp_directory_path() / ("larkpin-files-" + std::to_string(::getpid()));
    fs::create_directories(dir_);
  }
  void TearDown() override { fs::remove_all(dir_); }
  std::string path(const char* name) { return (dir_ / name).string(); }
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
  USHORT type = 9, attr = 9;
  EXPECT_EQ(NO_ERROR, DosQHandType(h, &type, &attr));
  EXPECT_EQ(HANDTYPE_FILE, type);
  ULONG pos = 0;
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
  EXPECT_NE(NO_ERROR, DosOpen(dir_.c_str(), &h, &action, 0, 0, 0x0011, 0x0022, 0));

  ASSERT_EQ(NO_ERROR, DosOpen("/dev/null", &h, &action, 0, 0, 0x0011, 0x0022, 0));
  EXPECT_EQ(NO_ERROR, DosQHandType(h, &type, &attr));
  EXPECT_EQ(HANDTYPE_DEVICE, type);
  DosClose(h);
}

TEST_F(Files, FullDiskIsAShortWrite) {
  HFILE h = 0;
  USHORT action = 0, n = 7;
  ASSERT_EQ(NO_ERROR, DosOpen("/dev/full", &h, &action, 0, 0, 0x0012, 0x0022, 0));
  EXPECT_NE(NO_ERROR, DosWrite(h, "abc", 3, &n));
  EXPECT_EQ(0, n);
  DosClose(h);
}

std::string read_all(int h, unsigned chunk) {
  std::string out;
  char buf[256];
  for (int n; (n = file_read(h, buf, chunk)) > 0;) out.append(buf, static_cast<std::size_t>(n));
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
    const int text = file_open_read(p.c_str(), true);
    ASSERT_GE(text, 0);
    EXPECT_EQ(c.text, read_all(text, c.chunk));
    file_close(text);
    const int binary = file_open_read(p.c_str(), false);
    EXPECT_EQ(c.bytes, read_all(binary, c.chunk));
    file_close(binary);
  }
  EXPECT_EQ(-1, file_open_read(path("missing").c_str(), true));
  const int dir = file_open_read(dir_.c_str(), false);
  char b[4];
  EXPECT_EQ(-1, file_read(dir, b, 4));  // a directory opens but cannot be read
  file_close(dir);
}

}  // namespace
