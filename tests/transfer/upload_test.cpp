// Text and binary uploads on the fake platform.
#include "transfer/upload.hpp"

#include <gtest/gtest.h>

#include <filesystem>
#include <string>

#include "line/line_setup.hpp"
#include "line/shared_state.hpp"
#include "platform/console.hpp"
#include "platform/fake/fake_backend.hpp"
#include "tests/support/fake_com.hpp"
#include "tests/support/temp_dir.hpp"

namespace {

// Gives upload_file a file name and keys on a fake console and checks the bytes, the separate
// writes and the messages that come out. The keys are queued before the call, because upload_file
// asks for the name itself and returns only when the upload has ended. What must happen midway
// hangs on the port's peer callback, which acts on the number of writes so far, or on on_key_wait.
// The table covers whole uploads in both modes; the fixtures derived from Upload cover refused
// names, Esc, the progress display and a port that stalls or goes away.
struct UploadCase {
  const char* name;
  std::string content;
  char mode;
  std::string sent;
  // Counts the writes, not the bytes: 64 bytes go in one, 65 in two.
  std::size_t writes;
};

class Upload : public ::testing::TestWithParam<UploadCase> {
 protected:
  void SetUp() override { port_ = &open_fake_com1(p_.fake); }
  // Runs before the members are destroyed, so the port is closed while the fake platform still
  // exists.
  void TearDown() override { (void)port_close(com_handle); }
  FakePlatform p_;
  FakePort* port_ = nullptr;
  TempDir dir_;
};

TEST_P(Upload, SendsTheFile) {
  const UploadCase& c = GetParam();
  dir_.write("f", c.content);
  p_.fake.type_text(dir_.path("f") + "\rq");  // a key typed during the upload is not sent
  EXPECT_EQ(upload_file(c.mode), 0);
  EXPECT_EQ(port_->written, c.sent);
  EXPECT_EQ(port_->writes.size(), c.writes);
  for (const auto& w : port_->writes) EXPECT_LE(w.bytes.size(), UPLOAD_CHUNK_SIZE);
  EXPECT_FALSE(port_sem.is_locked());
  EXPECT_FALSE(upload_sem.is_set());
  EXPECT_EQ(p_.fake.printed, "");
}

const std::string ABC64(64, 'a');

// Mode 'a' sends CR LF and a lone LF as one CR and ends at Ctrl-Z (0x1A); mode 'f' sends each byte
// as it stands. In crlf_split_across_reads, 63 letters and the CR fill the first 64 bytes, so the
// LF opens the next read and must still be dropped: 64 bytes go out, then the 3 of "end". The
// literals are broken after \x1a because d, e and f would count as further hex digits, and strings
// with zero bytes give their length, as they would otherwise end at the first one.
INSTANTIATE_TEST_SUITE_P(
    Table, Upload,
    ::testing::Values(
        UploadCase{"crlf_text", "one\r\ntwo\r\n", 'a', "one\rtwo\r", 1},
        UploadCase{"lf_text", "one\ntwo\n", 'a', "one\rtwo\r", 1},
        UploadCase{"lone_cr_text", "one\rtwo", 'a', "one\rtwo", 1},
        UploadCase{"crlf_split_across_reads", std::string(63, 'x') + "\r\nend", 'a',
                   std::string(63, 'x') + "\rend", 2},
        UploadCase{"ctrl_z_ends_text",
                   "abc\x1a"
                   "def",
                   'a', "abc", 1},
        UploadCase{"ctrl_z_sent_binary",
                   "abc\x1a"
                   "def",
                   'f',
                   "abc\x1a"
                   "def",
                   1},
        UploadCase{"binary_keeps_line_ends", "a\r\nb\n", 'f', "a\r\nb\n", 1},
        UploadCase{"zero_bytes_text", std::string("a\0b", 3), 'a', std::string("a\0b", 3), 1},
        UploadCase{"zero_bytes_binary", std::string("\0\0", 2), 'f', std::string("\0\0", 2), 1},
        UploadCase{"empty_file", "", 'a', "", 0}, UploadCase{"exactly_64", ABC64, 'f', ABC64, 1},
        UploadCase{"65_bytes", ABC64 + "z", 'f', ABC64 + "z", 2}),
    [](const auto& info) { return std::string(info.param.name); });

// Derived from a parameterised fixture but used with TEST_F, so these tests have no parameter and
// must not call GetParam.
class UploadEnds : public Upload {};

TEST_F(UploadEnds, EmptyNameOpensNothing) {
  p_.fake.type_text("\r");
  // No name is not a failure: the result is 0, while a name that cannot be opened gives 1.
  EXPECT_EQ(upload_file('a'), 0);
  EXPECT_EQ(port_->written, "");
  EXPECT_EQ(p_.fake.printed, "");
  EXPECT_FALSE(port_sem.is_locked());
}

TEST_F(UploadEnds, MissingFilePrintsTheOpenError) {
  p_.fake.type_text(dir_.path("nope") + "\r");
  EXPECT_EQ(upload_file('f'), 1);
  EXPECT_EQ(p_.fake.err,
            "\nOpen error: " + dir_.path("nope") + "\r\nNo such file or directory\r\n");
  EXPECT_EQ(port_->written, "");
  EXPECT_FALSE(port_sem.is_locked());
}

TEST_F(UploadEnds, ANameThatIsNotARegularFileGetsTheOpenErrorAtOnce) {
  // /dev/null can be opened and reads as empty, so without a look at the file's type it would pass
  // for an empty upload with result 0.
  const std::pair<std::string, std::string> cases[] = {
      {"/dev/null", "Not a regular file (a character device)"}, {dir_.path(), "Is a directory"}};
  for (const auto& [name, reason] : cases) {
    p_.fake.err.clear();
    p_.fake.type_text(name + "\r");
    EXPECT_EQ(upload_file('f'), 1) << name;
    EXPECT_EQ(p_.fake.err, "\nOpen error: " + name + "\r\n" + reason + "\r\n");
    EXPECT_EQ(port_->written, "") << name;
    EXPECT_FALSE(port_sem.is_locked());
  }
}

// The upload tells how far it is on the status line, which gets its usual text
// back at the end; a terminal without a row for it draws it over a row of the
// screen until the upload gives that row back. Nothing of it is written on the
// screen, where the host's echo goes.
TEST_F(UploadEnds, ProgressIsShownOnTheStatusLineNeverOnTheScreen) {
  dir_.write("f", std::string(2000, 'x'));
  for (const bool status_row : {true, false}) {
    SCOPED_TRACE(status_row ? "status_line" : "screen");
    p_.fake.status_row = status_row;
    p_.fake.status_lines.clear();
    p_.fake.status_over_changes.clear();
    p_.fake.out.clear();
    // Both passes start from the same screen, with the host's text on row 0.
    screen_reset();
    console_tty("$ cat > f");
    port_->written.clear();
    port_->writes.clear();
    // The far end takes nothing for a while, so the count is seen on its way.
    port_->peer = [&](std::string_view) {
      // The hold starts at the first write only and lasts 1000 ms of the fake clock.
      if (port_->writes.size() == 1) port_->hold_output_until = p_.fake.now + 1000;
    };
    p_.fake.type_text(dir_.path("f") + "\r");
    EXPECT_EQ(upload_file('f'), 0);
    EXPECT_EQ(port_->written, std::string(2000, 'x'));
    const std::string last = "Upload: 2000 of 2000 bytes";
    std::string seen;
    // Keeps the last progress line, so the check below is on the final count and not on one from
    // the way.
    for (const auto& line : p_.fake.status_lines)
      if (line.find("Upload: ") != std::string::npos) seen = line;
    EXPECT_NE(seen.find(last), std::string::npos) << seen;
    EXPECT_EQ(p_.fake.status_line.find("Upload"), std::string::npos);
    // 128 is two chunks of 64 bytes.
    const std::string on_the_way = "Upload: 128 of 2000 bytes";
    EXPECT_EQ(p_.fake.out, "");
    bool seen_on_the_way = false;
    for (const auto& line : p_.fake.status_lines)
      seen_on_the_way = seen_on_the_way || line.find(on_the_way) != std::string::npos;
    EXPECT_TRUE(seen_on_the_way);
    // The host's text has nine characters; the tenth being blank shows that nothing was written
    // after it.
    EXPECT_EQ(screen_row_text(0).substr(0, 10), "$ cat > f ");
    for (int row = 0; row < 25; ++row)
      EXPECT_EQ(screen_row_text(row).find("Upload"), std::string::npos) << row;
    // One change to true and one back to false: the row is taken once and given back once, in both
    // passes.
    EXPECT_EQ(p_.fake.status_over_changes, (std::vector<bool>{true, false}));
  }
}

// The name field scrolls over a path longer than it shows, and Tab completes
// the name; one filled to its end is refused, as it may be cut short.
TEST_F(UploadEnds, ALongNameIsTakenWholeAndTabCompletesIt) {
  const std::string deep = "a-directory-with-a-long-name/and-another-one-below-it";
  std::filesystem::create_directories(dir_.path(deep));
  dir_.write(deep + "/the file.txt", "contents");
  const std::string path = dir_.path(deep + "/the file.txt");
  // The temporary directory's own path varies in length, so this makes sure that the name really
  // is too long for the field to show.
  ASSERT_GT(path.size(), 2 * UPLOAD_FIELD_WIDTH);
  // The second case types only "th" and Tab; "the file.txt" is the one entry in that directory,
  // and its blank must survive the completion.
  const std::string cases[] = {path, dir_.path(deep + "/th") + "\t"};
  for (const std::string& typed : cases) {
    port_->written.clear();
    p_.fake.err.clear();
    p_.fake.type_text(typed + "\r");
    EXPECT_EQ(upload_file('f'), 0) << typed;
    EXPECT_EQ(port_->written, "contents") << typed;
    EXPECT_EQ(p_.fake.err, "") << typed;
  }
  p_.fake.out.clear();
  p_.fake.type_text(std::string(UPLOAD_NAME_LEN + 3, 'n') + "\r");
  EXPECT_EQ(upload_file('f'), 1);
  // This refusal goes to out, whereas the open errors go to err.
  EXPECT_EQ(p_.fake.out,
            "\r\nThe name field is full (4095 characters): a name may be cut "
            "short; nothing sent\r\n");
  EXPECT_FALSE(port_sem.is_locked());
}

TEST_F(UploadEnds, EscBeforeTheFirstChunkSendsNothing) {
  dir_.write("f", std::string(500, 'x'));
  // Esc is already waiting behind the Enter, so it is seen before the first of the eight chunks
  // that 500 bytes would make.
  p_.fake.type_text(dir_.path("f") + "\r\x1b");
  EXPECT_EQ(upload_file('f'), 1);
  EXPECT_EQ(port_->written, "");
  EXPECT_EQ(p_.fake.err, "\r\nText upload aborted.\r\n");  // the same words in both modes
}

TEST_F(UploadEnds, EscLaterStopsBetweenChunks) {
  dir_.write("f", std::string(640, 'x'));
  p_.fake.type_text(dir_.path("f") + "\r");
  // Esc is typed as the second chunk goes out: the poll before the third sees it.
  port_->peer = [&](std::string_view) {
    if (port_->writes.size() == 2) p_.fake.type_key(27, 1, p_.fake.now);
  };
  EXPECT_EQ(upload_file('a'), 1);
  // Two chunks of 64 out of ten: what had gone out before Esc stays sent, and nothing follows it.
  EXPECT_EQ(port_->written, std::string(128, 'x'));
  EXPECT_EQ(p_.fake.err, "\r\nText upload aborted.\r\n");
  EXPECT_FALSE(upload_sem.is_set());
}

TEST_F(UploadEnds, PromptIsDrawnUnderThePortLockAndTheScreenComesBack) {
  console_tty("terminal");
  const std::string before = screen_row_text(18);
  std::string prompt;
  // Runs while upload_file waits for a key, when the prompt is on the screen. It types the Enter
  // itself, and the empty name then ends the upload with 0.
  p_.fake.on_key_wait = [&] {
    EXPECT_TRUE(port_sem.is_locked());
    prompt = screen_row_text(18).substr(5, 17);
    // 0xC9 and 0xBB are the upper corners of a double-line box in code page 437, here in the first
    // and last of 80 columns.
    EXPECT_EQ(screen_char(15, 0), 0xC9);
    EXPECT_EQ(screen_char(15, 79), 0xBB);
    p_.fake.type_text("\r");
  };
  EXPECT_EQ(upload_file('a'), 0);
  EXPECT_EQ(prompt, "Enter file name: ");
  EXPECT_EQ(screen_row_text(18), before);
}

// What the far end does once the second chunk has gone out.
enum class FarEnd { STOPS_READING_4S, STOPS_READING_AND_ESC, GOES_AWAY };

struct StallCase {
  const char* name;
  char mode;
  FarEnd far_end;
  USHORT result;
  const char* message;
  // Either the whole file, or 128: the two chunks of 64 bytes that were out when the far end
  // acted.
  std::size_t bytes_sent;
};

class UploadStall : public Upload {};

TEST_F(UploadStall, AChunkTheDeviceDoesNotTakeIsWrittenAgain) {
  // The alphabet repeats every 26 bytes, which does not divide 64, so neighbouring chunks differ
  // and one that is lost, doubled or out of place shows in the comparison.
  const std::string content = [] {
    std::string s;
    for (int i = 0; i < 2000; ++i) s += static_cast<char>('a' + i % 26);
    return s;
  }();
  const StallCase cases[] = {
      {"stall_longer_than_the_write_time_out", 'f', FarEnd::STOPS_READING_4S, 0, "", 2000},
      {"stall_in_text_mode", 'a', FarEnd::STOPS_READING_4S, 0, "", 2000},
      {"esc_while_stalled", 'f', FarEnd::STOPS_READING_AND_ESC, 1, "\r\nText upload aborted.\r\n",
       128},
      {"device_gone", 'f', FarEnd::GOES_AWAY, 1, "\r\nPort lost: upload stopped\r\n", 128},
      {"device_gone_text", 'a', FarEnd::GOES_AWAY, 1, "\r\nPort lost: upload stopped\r\n", 128},
  };
  // Each pass opens and closes a port of its own through the shared com_handle, which the fixture
  // has already set in SetUp and closes again in TearDown.
  const KeepComHandle keep;
  for (const auto& c : cases) {
    FakePlatform p;
    FakePort& port = open_fake_com1(p.fake);
    dir_.write("f", content);
    p.fake.type_text(dir_.path("f") + "\r");
    port.peer = [&](std::string_view) {
      // The far end acts at the second write only; without this a later write would start the hold
      // anew.
      if (port.writes.size() != 2) return;
      switch (c.far_end) {
        case FarEnd::STOPS_READING_4S:
          port.hold_output_until = p.fake.now + 4000;
          break;
        case FarEnd::STOPS_READING_AND_ESC:
          // This hold has no end time, so the Esc typed 2500 ms later has to be noticed while the
          // chunk is still waiting.
          port.hold_output = true;
          p.fake.type_key(27, 1, p.fake.now + 2500);
          break;
        case FarEnd::GOES_AWAY:
          port.gone = true;
          break;
      }
    };
    EXPECT_EQ(upload_file(c.mode), c.result) << c.name;
    EXPECT_EQ(port.written.size(), c.bytes_sent) << c.name;
    EXPECT_TRUE(port.written == content.substr(0, c.bytes_sent)) << c.name;
    EXPECT_EQ(p.fake.err, c.message) << c.name;
    EXPECT_FALSE(upload_sem.is_set()) << c.name;
    if (c.far_end == FarEnd::STOPS_READING_4S) {
      // The rest of the file can go only after the hold, so an earlier clock would mean that the
      // upload never stalled.
      EXPECT_GE(p.fake.now, 4000u) << c.name;
    }
    (void)port_close(com_handle);
  }
}

}  // namespace
