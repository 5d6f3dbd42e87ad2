// The parameter block and its file, and the command strings' escapes.
#include <gtest/gtest.h>

#include <cstdio>
#include <cstring>
#include <string>

#include "line/shared_state.hpp"
#include "modem/command_string.hpp"
#include "modem/modem_params.hpp"
#include "platform/fake/fake_backend.hpp"
#include "platform/testing/child_process.hpp"
#include "tests/support/fake_com.hpp"
#include "tests/support/temp_dir.hpp"

namespace {

// Checks the modem parameter block in memory, the file it is saved to, and how command strings are
// sent. The Params tests run inside a temporary directory, because the parameter file has a fixed
// relative name. They change the global modem_params, save or load it, and compare slots or file
// bytes; reset_params before and after keeps one test's values from the next. The block is 12
// slots of 41 bytes, 492 in all. The command string tests send to a fake COM1, whose recorded
// writes and clock show the bytes and the pauses.
std::string slot(std::size_t i) {
  return modem_params[i];
}

class Params : public ::testing::Test {
 protected:
  void SetUp() override {
    dir_.enter();
    reset_params();
  }
  void TearDown() override { reset_params(); }
  TempDir dir_;
};

// The directory is new and holds no parameter file, so load_params has to leave the defaults from
// SetUp as they are.
TEST_F(Params, DefaultsWithoutAFile) {
  load_params();
  const char* expected[] = {"",
                            "ATDT",
                            "|",
                            "CONNECT",
                            "",
                            "BUSY",
                            "NO ANSWER",
                            "NO DIAL TONE",
                            "UNSUCCESSFUL",
                            "VOICE",
                            "ABORT",
                            "Time Out"};
  for (std::size_t i = 0; i < MODEM_PARAM_COUNT; ++i) EXPECT_EQ(slot(i), expected[i]) << i;
}

TEST_F(Params, SavedDefaultsAre492BytesOfStringsAndZeroes) {
  save_params();
  const std::string f = dir_.read(PARAM_FILE_NAME);
  ASSERT_EQ(f.size(), 492u);
  // Slot i starts at byte 41 * i, so slot 1 is at 41 and slot 11 at 451. A text is padded with
  // zeroes to the full slot: 4 letters of ATDT and 37 zeroes make 41.
  EXPECT_EQ(f.substr(0, 41), std::string(41, '\0'));
  EXPECT_EQ(f.substr(41, 41), "ATDT" + std::string(37, '\0'));
  EXPECT_EQ(f.substr(451, 41), "Time Out" + std::string(33, '\0'));
}

TEST_F(Params, ASavedFileLoadsBackTheSameBlock) {
  std::strcpy(modem_params[PARAM_INIT], "ATZ|~AT&C1|");
  std::strcpy(modem_params[PARAM_CONNECT_2], "CARRIER");
  // Forty characters and the terminator fill the 41 bytes exactly, the longest text a slot can
  // hold.
  std::snprintf(modem_params[PARAM_FAILED_6], MODEM_PARAM_LEN, "%s", std::string(40, 'x').c_str());
  char before[MODEM_PARAM_COUNT][MODEM_PARAM_LEN];
  std::memcpy(before, modem_params, sizeof before);
  save_params();
  EXPECT_EQ(dir_.read(PARAM_FILE_NAME).size(), 492u);
  reset_params();
  load_params();
  // memcmp also covers the bytes behind each terminator, which slot() would not show.
  EXPECT_EQ(std::memcmp(before, modem_params, sizeof before), 0);
}

TEST_F(Params, ShortAndLongFiles) {
  // Ten bytes without a terminator reach only into slot 0. The slots that the file does not reach
  // keep their defaults.
  dir_.write(PARAM_FILE_NAME, "0123456789");
  load_params();
  EXPECT_EQ(slot(PARAM_INIT), "0123456789");
  EXPECT_EQ(slot(PARAM_DIAL_PREFIX), "ATDT");
  EXPECT_EQ(slot(PARAM_TIMEOUT_TEXT), "Time Out");

  std::string big(600, '\0');
  // Byte 451 is the start of slot 11, and byte 492 is the first one behind the block, so the
  // second text belongs to no slot.
  std::memcpy(&big[451], "Gave up", 7);
  std::memcpy(&big[492], "beyond", 6);
  dir_.write(PARAM_FILE_NAME, big);
  reset_params();
  load_params();
  EXPECT_EQ(slot(PARAM_TIMEOUT_TEXT), "Gave up");
  EXPECT_EQ(slot(PARAM_INIT), "");
}

TEST_F(Params, UnterminatedSlotsAreCutAt40Characters) {
  // No zero anywhere in the file: each slot has to give up its 41st byte for a terminator, or
  // reading it would run on into the next slot and, from slot 11, past the block.
  dir_.write(PARAM_FILE_NAME, std::string(492, 'A'));
  load_params();
  for (std::size_t i = 0; i < MODEM_PARAM_COUNT; ++i)
    EXPECT_EQ(slot(i), std::string(40, 'A')) << i;  // slot 11 included
}

// What is in the directory besides the parameter file (a temporary file left
// behind would show here).
std::string other_entries(const TempDir& dir) {
  std::string names;
  for (const auto& e : std::filesystem::directory_iterator(dir.path()))
    if (e.path().filename() != PARAM_FILE_NAME) names += e.path().filename().string() + " ";
  return names;
}

// Each case puts an obstacle in the way of the save, then checks the message, that the new value
// stays in memory, and that what stood under the name is still there.
TEST_F(Params, ASaveThatFailsKeepsTheOldFileAndSaysWhy) {
  // 14 characters and 478 zeroes make a full block of 492 bytes.
  const std::string old_file = "old parameters" + std::string(478, '\0');
  enum class Stands { old_file, directory, link_loop };
  struct Case {
    const char* name;
    Stands under_the_name;
    unsigned long file_size_limit;  // 0: none
    const char* message;
  } cases[] = {
      // What stands in the file's place is told as it is, not as a permission
      // (root passes permission checks anyway) or an input/output error.
      {"a_directory", Stands::directory, 0, "\r\nCannot save larkpin.prm: Is a directory\r\n"},
      {"a_link_loop", Stands::link_loop, 0,
       "\r\nCannot save larkpin.prm: Too many levels of symbolic links\r\n"},
      // A disk that fills up while the new file is written.
      {"disk_full", Stands::old_file, 100, "\r\nCannot save larkpin.prm: File too large\r\n"},
  };
  for (const auto& c : cases) {
    // The case before may have left a directory or a link to itself under the name, so it is
    // cleared before the next obstacle is set up.
    std::filesystem::remove_all(PARAM_FILE_NAME);
    if (c.under_the_name == Stands::directory)
      std::filesystem::create_directory(PARAM_FILE_NAME);
    else if (c.under_the_name == Stands::link_loop)
      std::filesystem::create_symlink(PARAM_FILE_NAME, PARAM_FILE_NAME);
    else
      dir_.write(PARAM_FILE_NAME, old_file);
    std::strcpy(modem_params[PARAM_INIT], "new init");
    // Each save gets its own fake platform, so the returned output holds the message of that save
    // alone.
    auto save = [] {
      FakePlatform p;
      save_params();
      return p.fake.out;
    };
    // The limit of 100 bytes is below the 492 of a block, so the write cannot complete.
    const std::string shown =
        c.file_size_limit ? run_with_file_size_limit(c.file_size_limit, save) : save();
    EXPECT_EQ(shown, c.message) << c.name;
    EXPECT_EQ(slot(PARAM_INIT), "new init") << c.name;
    if (c.under_the_name == Stands::directory)
      EXPECT_TRUE(std::filesystem::is_directory(PARAM_FILE_NAME)) << c.name;
    else if (c.under_the_name == Stands::link_loop)
      EXPECT_TRUE(std::filesystem::is_symlink(PARAM_FILE_NAME)) << c.name;
    else
      EXPECT_EQ(dir_.read(PARAM_FILE_NAME), old_file) << c.name;
    EXPECT_EQ(other_entries(dir_), "") << c.name;
  }
}

TEST_F(Params, ASaveReplacesTheOldFileWhole) {
  dir_.write(PARAM_FILE_NAME, std::string(600, 'z'));  // longer than a block
  namespace fs = std::filesystem;
  fs::permissions(PARAM_FILE_NAME, fs::perms::owner_read | fs::perms::owner_write);
  std::strcpy(modem_params[PARAM_INIT], "ATZ");
  FakePlatform p;
  save_params();
  EXPECT_EQ(p.fake.printed, "");
  const std::string f = dir_.read(PARAM_FILE_NAME);
  // 492 and not 600: no tail of the longer old file may remain behind the new block.
  ASSERT_EQ(f.size(), 492u);
  // The explicit length 4 keeps the zero in the string, so the terminator behind ATZ is compared
  // too.
  EXPECT_EQ(f.substr(0, 4), std::string("ATZ\0", 4));
  EXPECT_EQ(other_entries(dir_), "");
  EXPECT_EQ(fs::status(PARAM_FILE_NAME).permissions(),
            fs::perms::owner_read | fs::perms::owner_write);  // a private file stays private
}

TEST_F(Params, ASaveHonoursTheFilesOwnPermissionAndItsLinks) {
  namespace fs = std::filesystem;
  const std::string old_file = "old parameters" + std::string(478, '\0');
  std::strcpy(modem_params[PARAM_INIT], "AT&F");
  // The block's raw bytes in memory are what each successful save below has to leave in the file.
  const std::string saved(reinterpret_cast<const char*>(modem_params), sizeof modem_params);
  auto save = [] {
    FakePlatform p;
    save_params();
    return p.fake.out;
  };
  {
    SCOPED_TRACE("a file the user made read-only is left alone, even by root");
    dir_.write(PARAM_FILE_NAME, old_file);
    fs::permissions(PARAM_FILE_NAME,
                    fs::perms::owner_read | fs::perms::group_read | fs::perms::others_read);
    // The system lets root write whatever the mode says, so under root this refusal has to come
    // from the file's own mode.
    EXPECT_EQ(save(), "\r\nCannot save larkpin.prm: Permission denied\r\n");
    EXPECT_EQ(dir_.read(PARAM_FILE_NAME), old_file);
    fs::remove(PARAM_FILE_NAME);
  }
  {
    SCOPED_TRACE("a writable file in a directory the user may not write is written in place");
    dir_.write(PARAM_FILE_NAME, old_file);
    // All permissions less the three execute bits is 0666, so the unprivileged user may write the
    // file itself.
    fs::permissions(PARAM_FILE_NAME, fs::perms::all & ~fs::perms::owner_exec &
                                         ~fs::perms::group_exec & ~fs::perms::others_exec);
    // Mode 0555 lets names be looked up but not created, renamed or removed: a new file cannot be
    // put in place of the old one.
    fs::permissions(dir_.path(), fs::perms::owner_read | fs::perms::owner_exec |
                                     fs::perms::group_read | fs::perms::group_exec |
                                     fs::perms::others_read | fs::perms::others_exec);
    const std::string shown = run_as_unprivileged(save);
    // Write permission has to come back before the file can be removed below by an ordinary user.
    fs::permissions(dir_.path(), fs::perms::owner_all);
    EXPECT_EQ(shown, "");
    EXPECT_EQ(dir_.read(PARAM_FILE_NAME), saved);
    EXPECT_EQ(other_entries(dir_), "");
    fs::remove(PARAM_FILE_NAME);
  }
  {
    SCOPED_TRACE("a symbolic link is saved through, and stays a link");
    fs::create_directory("real");
    dir_.write("real/settings.prm", old_file);
    fs::create_symlink("real/settings.prm", PARAM_FILE_NAME);
    EXPECT_EQ(save(), "");
    // symlink_status looks at the link itself, where status would follow it to the real file.
    EXPECT_TRUE(fs::is_symlink(fs::symlink_status(PARAM_FILE_NAME)));
    EXPECT_EQ(dir_.read("real/settings.prm"), saved);
    fs::remove(PARAM_FILE_NAME);
    fs::remove_all("real");
  }
  {
    SCOPED_TRACE("a hard-linked file is written in place: every name sees the save");
    // The old content is longer than 492 bytes, so writing in place has to shorten the file as
    // well.
    dir_.write(PARAM_FILE_NAME, old_file + "longer than a block");
    fs::create_hard_link(PARAM_FILE_NAME, "other.prm");
    EXPECT_EQ(save(), "");
    EXPECT_EQ(dir_.read("other.prm"), saved);
    // Both names still share one file. Renaming a new file over the first name would leave a count
    // of 1.
    EXPECT_EQ(fs::hard_link_count(PARAM_FILE_NAME), 2u);
    fs::remove("other.prm");
    EXPECT_EQ(other_entries(dir_), "");
  }
}

// One command string with the bytes expected on the port and the total pause expected on the fake
// clock. The name becomes part of the test's name, so it has to be unique and made of letters,
// digits and underscores.
struct StringCase {
  const char* name;
  std::string text;
  std::string sent;
  unsigned long long pause_ms;
};

class CommandString : public ::testing::TestWithParam<StringCase> {};

TEST_P(CommandString, Sends) {
  FakePlatform p;
  FakePort& port = p.fake.add_port("COM1");
  // open_port_as gives a false value on success. It fills the global com_handle, since
  // send_modem_string is given only the text.
  ASSERT_FALSE(open_port_as("COM1", &com_handle));
  send_modem_string(GetParam().text.c_str());
  EXPECT_EQ(port.written, GetParam().sent);
  // The fake clock starts at 0 and writing does not move it, so its reading is the sum of the
  // pauses.
  EXPECT_EQ(p.fake.now, GetParam().pause_ms);
  for (const auto& w : port.writes) EXPECT_EQ(w.bytes.size(), 1u);  // one byte per write
  (void)port_close(com_handle);
}

// A caret keeps the low five bits of the next character: M (0x4D) and m (0x6D) both give 0x0D, and
// | (0x7C) gives 0x1C instead of a carriage return. Where those bits are zero, as for @, the grave
// and the blank, nothing is sent. Without a caret, | is a carriage return, the grave a blank and
// each tilde a pause of 500 ms.
INSTANTIATE_TEST_SUITE_P(
    Escapes, CommandString,
    ::testing::Values(StringCase{"empty", "", "", 0},
                      StringCase{"defaults", "ATDT555|", "ATDT555\r", 0},
                      StringCase{"caret_letters", "^M^m^[^^", "\r\r\x1b\x1e", 0},
                      StringCase{"grave_is_blank", "AT`Z", "AT Z", 0},
                      StringCase{"caret_at_end", "AT^", "AT", 0},
                      StringCase{"zero_bytes_never_sent", "a^@^`^ b", "ab", 0},
                      StringCase{"caret_takes_escapes_plain", "^|^~", "\x1c\x1e", 0},
                      StringCase{"tildes_pause", "A~~B", "AB", 1000},
                      StringCase{"high_bytes_pass", "\x80\xff", "\x80\xff", 0}),
    [](const auto& info) { return std::string(info.param.name); });

// The table above checks only the total pause. The times of the two writes show that it falls
// after A and before B.
TEST(CommandStringTiming, TildePausesBetweenTheBytes) {
  FakePlatform p;
  FakePort& port = p.fake.add_port("COM1");
  ASSERT_FALSE(open_port_as("COM1", &com_handle));
  send_modem_string("A~B");
  ASSERT_EQ(port.writes.size(), 2u);
  EXPECT_EQ(port.writes[0].at, 0u);
  EXPECT_EQ(port.writes[1].at, 500u);
  (void)port_close(com_handle);
}

}  // namespace
