// Paced output on the fake platform's virtual clock: typed keys, a key's
// sequence and uploads go out a byte at a time with --char-delay, a line end
// waits --line-delay more, Esc stops a paced upload, and without pacing nothing
// changes.
#include "line/paced_output.hpp"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "keys/keyboard_loop.hpp"
#include "line/shared_state.hpp"
#include "platform/fake/fake_backend.hpp"
#include "session/options.hpp"
#include "tests/support/fake_com.hpp"
#include "tests/support/temp_dir.hpp"
#include "transfer/upload.hpp"

namespace {

// Checks the gaps between the bytes sent to the port when a delay per byte, a delay per line end
// or both are set. The fixture opens a fake COM1 that notes the virtual time of each write, and
// timeline() turns those notes into strings the tests compare whole. The bytes get there through
// handle_key, upload_file or paced_write; the delays are set by the option functions or straight
// in two global variables. Those globals outlive a test, so they must be back at zero when it
// ends.
class Paced : public ::testing::Test {
 protected:
  void SetUp() override { port_ = &open_fake_com1(p_.fake); }
  void TearDown() override {
    (void)port_close(com_handle);
    char_delay_ms = line_delay_ms = 0;
  }
  // Each write as "bytes@ms".
  std::vector<std::string> timeline() const {
    std::vector<std::string> t;
    for (const auto& w : port_->writes) t.push_back(w.bytes + "@" + std::to_string(w.at));
    return t;
  }
  // Fills in the character only and leaves the scan code 0; the cursor key, which needs both, is
  // built by hand in the tests.
  void type(const std::string& text) {
    for (char c : text) {
      KBDKEYINFO key{};
      key.chChar = static_cast<UCHAR>(c);
      handle_key(key);
    }
  }
  FakePlatform p_;
  FakePort* port_ = nullptr;
  TempDir dir_;
};

TEST_F(Paced, TypedKeysWaitAfterEachByteAndLongerAfterALineEnd) {
  ASSERT_TRUE(take_char_delay_option("10"));
  ASSERT_TRUE(take_line_delay_option("100"));
  type("ab\rc");
  // The waits add up: after \r at 20 come 10 ms for the byte and 100 ms for the line end, so c
  // goes out at 130.
  EXPECT_EQ(timeline(), (std::vector<std::string>{"a@0", "b@10", "\r@20", "c@130"}));
  // A key's sequence is paced too: a device that drops bytes drops them there.
  port_->writes.clear();
  // The clock has moved on with the typing, so the sequence is timed from here.
  const unsigned long long t = p_.fake.now;
  KBDKEYINFO up{};
  up.chChar = 0xE0;
  up.chScan = 0x48;
  handle_key(up);
  ASSERT_EQ(port_->writes.size(), 3u);
  // Only writes was cleared above; written still begins with the typed text, hence the look at its
  // last three bytes.
  EXPECT_EQ(port_->written.substr(port_->written.size() - 3), "\x1b[A");
  EXPECT_EQ(port_->writes[2].at - t, 20u);
}

TEST_F(Paced, ACrLfPairWaitsForItsLineOnceAfterTheLf) {
  line_delay_ms = 50;
  const std::string text = "x\r\ny\n\nz\r";
  const IoResult put = paced_write(com_handle, bytes_of(text));
  ASSERT_FALSE(put.error);
  EXPECT_EQ(put.count, text.size());
  // The first \r has a \n behind it and passes without a wait. Each bare \n waits its own 50 ms,
  // and so does the last \r, which nothing follows: the clock ends at 200.
  EXPECT_EQ(timeline(), (std::vector<std::string>{"x@0", "\r@0", "\n@0", "y@50", "\n@50", "\n@100",
                                                  "z@150", "\r@150"}));
  EXPECT_EQ(p_.fake.now, 200u);
}

TEST_F(Paced, UploadsArePacedAndEscStopsThem) {
  dir_.write("f", "ab\ncd\n");
  ASSERT_TRUE(take_char_delay_option("5"));
  ASSERT_TRUE(take_line_delay_option("40"));
  // upload_file takes no path, so the name and Enter are queued as keys before the call.
  p_.fake.type_text(dir_.path("f") + "\r");
  EXPECT_EQ(upload_file('a'), 0);
  // Mode 'a' sends each \n of the file as \r, and the line delay follows that \r: 10 + 5 + 40 puts
  // c at 55.
  EXPECT_EQ(timeline(), (std::vector<std::string>{"a@0", "b@5", "\r@10", "c@55", "d@60", "\r@65"}));

  port_->writes.clear();
  port_->written.clear();
  dir_.write("g", std::string(100, 'x'));
  const unsigned long long t = p_.fake.now;
  p_.fake.type_text(dir_.path("g") + "\r");
  // At 5 ms a byte, the writes at 0 to 50 ms make 11 bytes before the Esc at 52; all 100 would
  // take about 500 ms.
  p_.fake.type_key(0x1B, 0x01, t + 52);  // Esc after about ten bytes
  EXPECT_EQ(upload_file('f'), 1);
  EXPECT_GE(port_->written.size(), 10u);
  EXPECT_LE(port_->written.size(), 12u);
  EXPECT_NE(p_.fake.err.find("Text upload aborted."), std::string::npos) << p_.fake.err;
  EXPECT_FALSE(port_sem.is_locked());
}

TEST_F(Paced, WithoutDelaysAKeyGoesOutInOneWrite) {
  KBDKEYINFO up{};
  up.chChar = 0xE0;
  up.chScan = 0x48;
  handle_key(up);
  type("ab");
  EXPECT_EQ(timeline(), (std::vector<std::string>{"\x1b[A@0", "a@0", "b@0"}));
}

TEST(PacedOptions, DelaysAreWholeMillisecondsUpToTenSeconds) {
  struct Case {
    const char* value;
    bool ok;
    long ms;
  } cases[] = {
      {"0", true, 0},   {"25", true, 25}, {"10000", true, 10000}, {"10001", false, 0},
      {"-1", false, 0}, {"", false, 0},   {"1.5", false, 0},      {"99999999999999", false, 0}};
  for (const auto& c : cases) {
    // Cleared for each value, so a 0 after a refusal shows that nothing was stored.
    char_delay_ms = line_delay_ms = 0;
    EXPECT_EQ(c.ok, take_char_delay_option(c.value)) << c.value;
    EXPECT_EQ(c.ok, take_line_delay_option(c.value)) << c.value;
    EXPECT_EQ(c.ms, char_delay_ms) << c.value;
    EXPECT_EQ(c.ms, line_delay_ms) << c.value;
  }
  // A profile sets them by the same names.
  EXPECT_EQ(0, take_setting("char-delay", "3"));
  EXPECT_EQ(3, char_delay_ms);
  EXPECT_EQ(2, take_setting("line-delay", "soon"));
  // A plain TEST has no TearDown, and the 3 ms set above would pace later tests in the same
  // process.
  char_delay_ms = line_delay_ms = 0;
}

}  // namespace
