// The sender and the send command against a scripted receiver on the fake
// platform.
#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <cstring>
#include <filesystem>
#include <string>
#include <vector>

#include "keys/protocol_menu.hpp"
#include "keys/send_command.hpp"
#include "line/line_setup.hpp"
#include "line/shared_state.hpp"
#include "platform/console.hpp"
#include "platform/fake/fake_backend.hpp"
#include "receive/capture_file.hpp"
#include "receive/receive_loop.hpp"
#include "tests/support/fake_com.hpp"
#include "tests/support/temp_dir.hpp"
#include "tests/support/transfer_data.hpp"
#include "tests/support/xmodem_receiver.hpp"
#include "transfer/xymodem/block_sender.hpp"
#include "transfer/xymodem/sender.hpp"

namespace {

namespace fs = std::filesystem;

constexpr char NAK = 0x15;
const std::string CANCEL = "\x18\x18\x18\x08\x08\x08";

std::string pattern(std::size_t n, unsigned seed = 1) {
  std::string s(n, '\0');
  for (std::size_t i = 0; i < n; ++i)
    s[i] = static_cast<char>((i * 131 + seed * 7 + i / 251) & 0xFF);
  return s;
}

bool has(const std::string& text, const std::string& part) {
  return text.find(part) != std::string::npos;
}

class Sender : public ::testing::Test {
 protected:
  void SetUp() override { port_ = &open_fake_com1(p_.fake); }
  void TearDown() override { (void)port_close(com_handle); }
  // A file of n bytes in the test's directory; returns its path.
  std::string file(const std::string& name, std::size_t n, unsigned seed = 1) {
    dir_.write(name, pattern(n, seed));
    return dir_.path(name);
  }
  USHORT send(const std::vector<std::string>& paths, char letter) {
    std::vector<const char*> p = c_strings(paths);
    return send_files(p.data(), static_cast<int>(p.size()), static_cast<UCHAR>(letter));
  }
  // The terminal's settings are back: its timing and the line's format.
  void expect_port_given_back() {
    EXPECT_EQ(port_timing(com_handle).value, TERMINAL_TIMING);
    // The last request the device had gave the line its own format back.
    ASSERT_FALSE(port_->requests.empty());
    EXPECT_EQ(port_->requests.back().ask, FakePort::Ask::FORMAT);
    EXPECT_EQ(port_->requests.back().format, port_line(com_handle).value.format);
  }
  FakePlatform p_;
  FakePort* port_ = nullptr;
  TempDir dir_;
};

// What the receiver's start does to each letter's send.
TEST_F(Sender, EachLetterFollowsTheReceiversStart) {
  struct Case {
    const char* name;
    char letter;
    char start;
    int check_size;
    std::size_t first_block;  // size of the first data block
    bool header;
    bool streaming;
    const char* protocol_line;
  } cases[] = {
      {"checksum_on_nak", 'X', NAK, 1, 128, false, false, "\rChecksum protocol in use\r\n"},
      {"checksum_letter_follows_c", 'X', 'C', 2, 128, false, false, "\rCRC protocol in use\r\n"},
      {"crc_on_c", 'C', 'C', 2, 128, false, false, "\rCRC protocol in use\r\n"},
      {"crc_letter_follows_nak", 'C', NAK, 1, 128, false, false, "\rChecksum protocol in use\r\n"},
      {"one_k_on_c", 'K', 'C', 2, 1024, false, false, "\rCRC protocol in use, 1K blocks\r\n"},
      {"one_k_on_nak_short_blocks", 'K', NAK, 1, 128, false, false,
       "\rChecksum protocol in use\r\n"},
      {"xmodem_g_asked", 'C', 'G', 2, 128, false, true, "\rCRC protocol in use, streaming\r\n"},
      {"ymodem_on_c", 'Y', 'C', 2, 1024, true, false, "\rCRC protocol in use, 1K blocks\r\n"},
      {"ymodem_on_g_streams", 'Y', 'G', 2, 1024, true, true,
       "\rCRC protocol in use, streaming\r\n"},
      {"ymodem_g_on_g", 'G', 'G', 2, 1024, true, true, "\rCRC protocol in use, streaming\r\n"},
      {"ymodem_g_falls_back_on_c", 'G', 'C', 2, 1024, true, false,
       "\rReceiver asked for C: YModem with ACKs\r\n"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    KeepComHandle keep;  // the fixture's port is closed by TearDown
    FakePlatform p;
    FakePort& port = open_fake_com1(p.fake);
    const std::string data = pattern(3000, 5);
    dir_.write("f.bin", data);
    const bool batch = c.letter == 'Y' || c.letter == 'G';
    XmodemReceiver r(port, c.start, batch);
    r.reply_delay_ms = 10;
    r.start_at(0);
    EXPECT_EQ(send({dir_.path("f.bin")}, c.letter), 0);
    EXPECT_TRUE(has(p.fake.out, c.protocol_line));
    ASSERT_EQ(r.files.size(), 1u);
    EXPECT_EQ(r.files[0].data.substr(0, data.size()), data);
    EXPECT_LT(r.files[0].data.size() - data.size(), 128u);
    EXPECT_EQ(r.files[0].data.find_first_not_of('\x1a', data.size()), std::string::npos);
    const std::size_t first_data = c.header ? 1 : 0;
    ASSERT_GT(r.blocks.size(), first_data);
    EXPECT_EQ(r.blocks[first_data].size, c.first_block);
    for (const auto& b : r.blocks) {
      EXPECT_EQ(b.check_size, c.check_size);
      EXPECT_TRUE(b.check_ok && b.number_ok);
    }
    EXPECT_EQ(r.eots, 1);
    EXPECT_EQ(r.batch_ended, batch);
    if (c.header) {
      EXPECT_EQ(r.files[0].header.substr(0, 6), std::string("f.bin\0", 6));
    }
    // Acknowledged blocks wait for the receiver's 10 ms each; a stream does not
    // (the quiet moment at the end for late answers and the pause before each
    // of the two headers aside).
    const std::size_t data_blocks = r.blocks.size() - (c.header ? 2 : 0);
    if (c.streaming) {
      const unsigned long long settles = c.header ? 2 * HEADER_SETTLE.count() : 0;
      EXPECT_LT(p.fake.now,
                100u + static_cast<unsigned long long>(LATE_ANSWER_TICK.count()) + settles);
    } else {
      EXPECT_GE(p.fake.now, 10 * data_blocks);
    }
    EXPECT_TRUE(
        std::any_of(p.fake.status_lines.begin(), p.fake.status_lines.end(),
                    [](const std::string& l) { return has(l, "Bytes sent: 3000 of 3000"); }));
    EXPECT_TRUE(has(p.fake.out, dir_.path("f.bin") + " sent successfully."));
    (void)port_close(com_handle);
  }
}

// The tail rule: 1K blocks while more than 896 bytes are left, then 128-byte
// blocks, so no block is filled with 128 bytes or more.
TEST_F(Sender, OneKBlocksLeaveTheTailToShortBlocks) {
  struct Case {
    const char* name;
    std::size_t size;
    std::vector<std::size_t> blocks;
  } cases[] = {
      {"empty", 0, {}},
      {"one_byte", 1, {128}},
      {"short_block_exactly", 128, {128}},
      {"just_over_a_short_block", 129, {128, 128}},
      {"seven_short_blocks", 896, {128, 128, 128, 128, 128, 128, 128}},
      {"one_byte_of_fill", 1023, {1024}},
      {"long_block_exactly", 1024, {1024}},
      {"one_byte_over", 1025, {1024, 128}},
      {"two_long_blocks_almost", 1024 + 897, {1024, 1024}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    KeepComHandle keep;  // the fixture's port is closed by TearDown
    FakePlatform p;
    FakePort& port = open_fake_com1(p.fake);
    XmodemReceiver r(port, 'C', false);
    r.start_at(0);
    const std::string path = file("t.bin", c.size);
    EXPECT_EQ(send({path}, 'K'), 0);
    std::vector<std::size_t> sizes;
    for (const auto& b : r.blocks) sizes.push_back(b.size);
    EXPECT_EQ(sizes, c.blocks);
    if (c.size > 0) {
      ASSERT_EQ(r.files.size(), 1u);
      EXPECT_EQ(r.files[0].data.substr(0, c.size), pattern(c.size));
    }
    EXPECT_EQ(r.eots, 1);
    (void)port_close(com_handle);
  }
}

// 8N1 and the sender's own time-outs for the send, the line's own settings after.
TEST_F(Sender, ThePortIsTakenOverAndGivenBack) {
  ASSERT_EQ(setup_line(9600, 'E', 7, 1), 0);
  port_->requests.clear();
  XmodemReceiver r(*port_, 'C', false);
  r.start_at(0);
  // The port's timing as the sender's first block goes out.
  std::optional<PortTiming> during;
  const auto receiver = port_->peer;
  port_->peer = [&](std::string_view bytes) {
    if (!during) during = port_timing(com_handle).value;
    receiver(bytes);
  };
  EXPECT_EQ(send({file("p.bin", 200)}, 'C'), 0);
  std::vector<LineFormat> formats;
  for (const auto& q : port_->requests)
    if (q.ask == FakePort::Ask::FORMAT) formats.push_back(q.format);
  const std::vector<LineFormat> want = {FORMAT_8N1, {7, Parity::EVEN, StopBits::ONE}};
  EXPECT_EQ(formats, want);
  ASSERT_TRUE(during.has_value());
  EXPECT_EQ(during->read_timeout, REPLY_TICK);
  EXPECT_EQ(during->write_timeout, SEND_WRITE_TIMEOUT);
  EXPECT_TRUE(flows_asked(*port_).empty());  // no flow control, as the line had
  expect_port_given_back();
}

TEST_F(Sender, BlockNumbersWrapAfter255) {
  XmodemReceiver r(*port_, 'C', false);
  r.start_at(0);
  EXPECT_EQ(send({file("w.bin", 300 * 128)}, 'C'), 0);
  ASSERT_EQ(r.blocks.size(), 300u);
  EXPECT_EQ(r.blocks[0].number, 1u);
  EXPECT_EQ(r.blocks[254].number, 255u);
  EXPECT_EQ(r.blocks[255].number, 0u);
  EXPECT_EQ(r.blocks[299].number, 44u);
  EXPECT_EQ(r.files[0].data, pattern(300 * 128));
}

// NAKs, a lost ACK, the receiver's own time-out 'C', a lone CAN: each block is
// sent again until it is acknowledged; the file arrives whole.
TEST_F(Sender, ResendsUntilAcknowledged) {
  struct Case {
    const char* name;
    std::map<int, Reply> replies;
    std::map<int, Reply> eot_replies;
    std::size_t writes_of_block_2;
    int eots;
  } cases[] = {
      {"nak_once", {{1, Reply::nak}}, {}, 2, 1},
      {"lost_ack", {{1, Reply::silent}}, {}, 2, 1},
      {"receiver_times_out_with_c", {{1, Reply::start_again}}, {}, 2, 1},
      {"nine_naks",
       {{1, Reply::nak},
        {2, Reply::nak},
        {3, Reply::nak},
        {4, Reply::nak},
        {5, Reply::nak},
        {6, Reply::nak},
        {7, Reply::nak},
        {8, Reply::nak},
        {9, Reply::nak},
        {10, Reply::nak}},
       {},
       11,
       1},
      {"lone_can_is_noise", {{1, Reply::single_can}}, {}, 2, 1},
      {"eot_naked_then_acked", {}, {{0, Reply::nak}, {1, Reply::silent}}, 1, 3},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    KeepComHandle keep;  // the fixture's port is closed by TearDown
    FakePlatform p;
    FakePort& port = open_fake_com1(p.fake);
    XmodemReceiver r(port, 'C', false);
    r.block_replies = c.replies;
    r.eot_replies = c.eot_replies;
    r.start_at(0);
    EXPECT_EQ(send({file("r.bin", 3 * 128)}, 'C'), 0);
    std::size_t block_2 = 0;
    for (const auto& b : r.blocks) block_2 += b.number == 2;
    EXPECT_EQ(block_2, c.writes_of_block_2);
    EXPECT_EQ(r.eots, c.eots);
    ASSERT_EQ(r.files.size(), 1u);
    EXPECT_EQ(r.files[0].data, pattern(3 * 128));
    EXPECT_EQ(r.cancels, 0);
    (void)port_close(com_handle);
  }
}

TEST_F(Sender, ALostAckIsWaitedForAboutTenSeconds) {
  XmodemReceiver r(*port_, 'C', false);
  r.block_replies = {{0, Reply::silent}};
  r.start_at(0);
  EXPECT_EQ(send({file("l.bin", 128)}, 'C'), 0);
  ASSERT_EQ(r.blocks.size(), 2u);
  const auto gap = r.blocks[1].at - r.blocks[0].at;
  EXPECT_GE(gap, 10000u);
  EXPECT_LE(gap, 10400u);  // the time-out and the drain after it
}

// The ways a send ends without success, each with its line and, unless the
// receiver cancelled, the cancel sequence.
TEST_F(Sender, FailuresEndWithTheirLine) {
  struct Case {
    const char* name;
    bool start;
    std::map<int, Reply> replies;
    int naks;  // NAKs to the first blocks sent
    const char* line;
    bool cancel_sent;
    std::size_t blocks;
    unsigned long long at_least_ms;
  } cases[] = {
      {"eleven_naks", true, {}, 11, "\r\nError: timed out or too many errors  \r\n", true, 11, 0},
      {"receiver_cancels", true, {{1, Reply::cancel}}, 0, "\r\nReceived CAN", false, 2, 0},
      {"never_starts",
       false,
       {},
       0,
       "\r\nError: the receiver did not start    \r\n",
       true,
       0,
       60000},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    KeepComHandle keep;  // the fixture's port is closed by TearDown
    FakePlatform p;
    FakePort& port = open_fake_com1(p.fake);
    XmodemReceiver r(port, 'C', false);
    r.block_replies = c.replies;
    for (int i = 0; i < c.naks; ++i) r.block_replies[i] = Reply::nak;
    if (c.start) r.start_at(0);
    EXPECT_EQ(send({file("e.bin", 1000)}, 'C'), 1);
    EXPECT_TRUE(has(p.fake.out, c.line)) << p.fake.out;
    EXPECT_EQ(r.cancels, c.cancel_sent ? 1 : 0);
    EXPECT_EQ(r.blocks.size(), c.blocks);
    EXPECT_EQ(r.eots, 0);
    EXPECT_GE(p.fake.now, c.at_least_ms);
    EXPECT_LE(p.fake.now, c.at_least_ms + 1000 + 11 * 10500);
    EXPECT_EQ(port_timing(com_handle).value, TERMINAL_TIMING);
    (void)port_close(com_handle);
  }
}

TEST_F(Sender, TheReceiverWaitIsAboutAMinute) {
  port_->send_at(59000, "C");  // late, but within the wait
  XmodemReceiver r(*port_, 'C', false);
  EXPECT_EQ(send({file("m.bin", 10)}, 'C'), 0);
  EXPECT_EQ(r.blocks.size(), 1u);
  EXPECT_GE(r.blocks[0].at, 59000u);
}

// A receiver that asked before the send began (a boot loader's loadx or loady,
// whose C the terminal has shown) is answered at once, not at its next C some
// seconds later; text that merely ends in a C, or a C followed by more text or
// too old, starts nothing.
TEST_F(Sender, AStartShownJustBeforeTheSendIsAnsweredAtOnce) {
  struct Case {
    const char* name;
    std::vector<std::string> shown;  // what the terminal showed, one read each
    unsigned long long age_ms;       // from the last of it to the send
    bool at_once;
  } cases[] = {
      {"c_alone", {"C"}, 2000, true},
      {"c_after_the_ready_line", {"## Ready for binary (ymodem) download\r\nC"}, 500, true},
      {"cc", {"CC"}, 0, true},
      {"nak_for_checksum", {"\x15"}, 3000, true},
      {"text_ending_in_c", {"ABC"}, 100, false},
      {"c_then_a_prompt", {"C", "\r\n=> "}, 100, false},
      {"c_too_old", {"C"}, 11000, false},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    KeepComHandle keep;  // the fixture's port is closed by TearDown
    FakePlatform p;
    FakePort& port = open_fake_com1(p.fake);
    const char start = c.shown.back().back() == '\x15' ? NAK : 'C';
    XmodemReceiver r(port, start, false);
    for (const std::string& s : c.shown) {
      port.send(s);
      com_receive_once();
    }
    p.fake.now += c.age_ms;
    const unsigned long long began = p.fake.now;
    r.start_at(began + 4000);  // its next request
    EXPECT_EQ(send({file("u.bin", 10)}, start == NAK ? 'X' : 'C'), 0);
    ASSERT_FALSE(r.blocks.empty());
    if (c.at_once)
      EXPECT_LT(r.blocks[0].at - began, 100u);
    else
      EXPECT_GE(r.blocks[0].at - began, 4000u);
    ASSERT_EQ(r.files.size(), 1u);
    EXPECT_EQ(r.files[0].data.substr(0, 10), pattern(10));
    (void)port_close(com_handle);
  }
}

TEST_F(Sender, EscCancelsWithinATenthOfASecond) {
  XmodemReceiver r(*port_, 'C', false);
  r.reply_delay_ms = 300;  // a slow receiver: one block each 0.3 s
  r.start_at(0);
  p_.fake.type_key(0x1B, 0x01, 2000);
  EXPECT_EQ(send({file("big.bin", 100 * 128)}, 'C'), 1);
  EXPECT_TRUE(has(p_.fake.out, "\r\nSend aborted.                 \r\n"));
  EXPECT_EQ(r.cancels, 1);
  EXPECT_LT(r.blocks.size(), 10u);
  for (const auto& w : port_->writes) {
    if (w.bytes == CANCEL) {
      EXPECT_GE(w.at, 2000u);
      EXPECT_LE(w.at, 2100u);
    }
  }
  expect_port_given_back();
}

TEST_F(Sender, EscWhileWaitingForTheReceiver) {
  p_.fake.type_key(0x1B, 0x01, 5000);
  EXPECT_EQ(send({file("n.bin", 10)}, 'Y'), 1);
  EXPECT_EQ(port_->written, CANCEL);
  EXPECT_LE(p_.fake.now, 5000u + 100 + 200);
}

TEST_F(Sender, StreamingEndsAtOnceOnTheReceiversCancel) {
  XmodemReceiver r(*port_, 'G', true);
  r.block_replies = {{5, Reply::cancel}};
  r.start_at(0);
  EXPECT_EQ(send({file("s.bin", 20 * 1024)}, 'G'), 1);
  EXPECT_EQ(r.blocks.size(), 6u);  // the header and five blocks, none after the cancel
  EXPECT_TRUE(has(p_.fake.out, "\r\nReceived CAN"));
  EXPECT_EQ(r.cancels, 0);
  EXPECT_EQ(r.eots, 0);
}

// A batch: each file after its header (base name, length in decimal, time in
// octal), the empty header at the end; a header whose ACK is lost goes again.
TEST_F(Sender, YmodemBatchHeaders) {
  fs::create_directory(dir_.path("sub"));
  const std::string one = file("sub/one.txt", 5000, 1);
  const std::string two = file("two.bin", 0, 2);
  const auto when =
      std::chrono::file_clock::from_sys(std::chrono::sys_seconds{std::chrono::seconds{1700000000}});
  fs::last_write_time(one, when);
  XmodemReceiver r(*port_, 'C', true);
  r.block_replies = {{0, Reply::silent}};  // the first header's ACK is lost
  r.start_at(0);
  EXPECT_EQ(send({one, two}, 'Y'), 0);
  ASSERT_EQ(r.files.size(), 2u);
  const std::string h1 = r.files[0].header;
  EXPECT_EQ(h1.substr(0, h1.find(std::string(1, '\0'), 8)), std::string("one.txt\0"
                                                                        "5000 14524770400",
                                                                        24));
  EXPECT_EQ(h1.find_first_not_of('\0', 24), std::string::npos);
  EXPECT_EQ(r.files[1].header.substr(0, 10), std::string("two.bin\0"
                                                         "0 ",
                                                         10));
  EXPECT_EQ(r.files[0].data.substr(0, 5000), pattern(5000, 1));
  EXPECT_EQ(r.files[1].data, "");
  EXPECT_EQ(r.blocks[0].number, 0u);
  EXPECT_EQ(r.blocks[1].number, 0u);  // sent again
  EXPECT_TRUE(r.batch_ended);
  EXPECT_EQ(r.blocks.back().data, std::string(128, '\0'));
  EXPECT_EQ(r.eots, 2);
  EXPECT_TRUE(has(p_.fake.out, "\rBatch sent successfully         \r\n"));
  expect_port_given_back();
}

TEST_F(Sender, AFileThatCannotBeSentIsRefusedBeforeAnything) {
  fs::create_directory(dir_.path("dir"));
  const std::string good = file("good.bin", 10);
  struct Case {
    const char* name;
    std::vector<std::string> paths;
    char letter;
    std::string refused;
    std::string reason;
  } cases[] = {
      {"missing", {dir_.path("nothing")}, 'C', dir_.path("nothing"), "No such file or directory"},
      {"directory", {dir_.path("dir")}, 'K', dir_.path("dir"), "Is a directory"},
      {"second_of_a_batch_missing",
       {good, dir_.path("gone")},
       'Y',
       dir_.path("gone"),
       "No such file or directory"},
      {"device", {"/dev/null"}, 'C', "/dev/null", "Not a regular file (a character device)"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    p_.fake.out.clear();
    port_->requests.clear();
    XmodemReceiver r(*port_, 'C', false);
    r.start_at(p_.fake.now);
    EXPECT_EQ(send(c.paths, c.letter), 1);
    EXPECT_EQ(p_.fake.out, "\r\n\nError Opening file: " + c.refused + "\r\n" + c.reason + "\r\n");
    EXPECT_EQ(port_->written, "");
    EXPECT_TRUE(port_->requests.empty());  // the port untouched
  }
}

// A file that shrinks or grows while it goes out is not reported as sent: the
// send stops with its line before a byte beyond the announced size goes out.
TEST_F(Sender, AFileThatChangesSizeFailsWithItsLine) {
  struct Case {
    const char* name;
    std::size_t new_size;
  } cases[] = {{"shrinks", 500}, {"grows", 2 << 20}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    KeepComHandle keep;  // the fixture's port is closed by TearDown
    FakePlatform p;
    FakePort& port = open_fake_com1(p.fake);
    // Larger than what a read takes ahead, so the change is met by a later read.
    const std::size_t size = 1 << 20;
    const std::string path = file("c.bin", size);
    XmodemReceiver r(port, 'C', true);
    r.start_at(0);
    bool changed = false;
    port.peer = [&, inner = port.peer](std::string_view bytes) {
      inner(bytes);
      if (!changed && r.blocks.size() == 2) {  // the header and the first data block
        fs::resize_file(path, c.new_size);
        changed = true;
      }
    };
    EXPECT_EQ(send({path}, 'Y'), 1);
    EXPECT_TRUE(has(p.fake.out, "\r\nFile changed while it was sent: " + path + "\r\n"))
        << p.fake.out;
    EXPECT_FALSE(has(p.fake.out, "sent successfully"));
    EXPECT_EQ(r.eots, 0);
    EXPECT_EQ(r.cancels, 1);
    ASSERT_EQ(r.files.size(), 1u);
    EXPECT_LE(r.files[0].data.size(), size);
    (void)port_close(com_handle);
  }
}

// The answer to a batch's closing empty header may be lost: every file was
// acknowledged, so the batch counts as sent after a few seconds, without resends.
TEST_F(Sender, ABatchWhoseClosingHeaderIsNotAnsweredCountsAsSent) {
  XmodemReceiver r(*port_, 'C', true);
  r.start_at(0);
  int end_headers = 0;  // the closing header, which the receiver never answers
  port_->peer = [&, inner = port_->peer](std::string_view bytes) {
    const bool header = bytes.size() > 128 && bytes[1] == 0;
    if (header && r.files.size() == 1 && r.eots == 1) {
      ++end_headers;
      return;
    }
    inner(bytes);
  };
  EXPECT_EQ(send({file("b.bin", 100)}, 'Y'), 0);
  EXPECT_EQ(end_headers, 1);
  EXPECT_LE(p_.fake.now, END_ANSWER_TICKS * static_cast<unsigned long long>(REPLY_TICK.count()) +
                             1000);  // a few seconds
  EXPECT_TRUE(has(p_.fake.out, "\rBatch sent successfully         \r\n"));
  EXPECT_EQ(r.cancels, 0);
}

// A batch receiver may empty its input just after the start that asks for a
// header (lrzsz's rb does): a header that came at once would be lost, and the
// batch would stall for the ten seconds of an unanswered block each time.
TEST_F(Sender, EachHeaderWaitsForTheReceiverToEmptyItsInput) {
  constexpr unsigned long long EMPTIED_WITHIN_MS = 10;  // after its start, in virtual time
  XmodemReceiver r(*port_, 'C', true);
  r.start_at(0);
  unsigned long long asked_at = 0;  // the receiver's last start for a header
  int lost = 0;
  port_->peer = [&, inner = port_->peer](std::string_view bytes) {
    const unsigned long long now = port_->backend_now();
    const bool header = bytes.size() > 128 && bytes[1] == 0;
    if (header && now - asked_at < EMPTIED_WITHIN_MS) {
      ++lost;
      return;
    }
    inner(bytes);
    if (bytes == "\x04") asked_at = now;  // its ACK and the next start
  };
  EXPECT_EQ(send({file("a.bin", 100, 1), file("b.bin", 3000, 2), file("c.bin", 0, 3)}, 'Y'), 0);
  EXPECT_EQ(lost, 0);
  ASSERT_EQ(r.files.size(), 3u);
  EXPECT_EQ(r.files[1].data.substr(0, 3000), pattern(3000, 2));
  EXPECT_TRUE(r.batch_ended);
  EXPECT_LT(p_.fake.now, 2000u) << "virtual ms for the batch";
}

class SenderWithCapture : public Sender {
 protected:
  void SetUp() override {
    Sender::SetUp();
    ASSERT_FALSE(open_capture(dir_.path("cap.log").c_str()));
  }
  void TearDown() override {
    capture_state.file.close();
    capture_state.on = false;
    Sender::TearDown();
  }
  bool on_screen(const std::string& text) {
    for (int row = 0; row < 25; ++row)
      if (has(screen_row_text(row), text)) return true;
    return false;
  }
};

// A board's loader answers a cancel with its own words and its prompt: those
// reach the screen and the capture; its lone start characters do not.
TEST_F(SenderWithCapture, TheHostsAnswerToACancelIsShownAndCaptured) {
  const std::string answer = "Cancelled\r\n## Binary (ymodem) download aborted\r\n=> ";
  port_->peer = [&](std::string_view bytes) {
    if (bytes != CANCEL) return;
    port_->send_at(p_.fake.now + 20, "C");
    port_->send_at(p_.fake.now + 60, std::string("\x18\x18") + answer);
  };
  p_.fake.type_key(0x1B, 0x01, 500);  // Esc while the send waits for the loader's start
  EXPECT_EQ(send({file("u.bin", 1000)}, 'Y'), 1);
  EXPECT_EQ(dir_.read("cap.log"), answer);
  EXPECT_TRUE(on_screen("## Binary (ymodem) download aborted"));
  EXPECT_TRUE(on_screen("=> "));
}

// After the EOT's ACK a second ACK is the send's own; the host's text after it
// is shown and captured.
TEST_F(SenderWithCapture, AckAfterTheEotsAckIsTakenByTheSend) {
  struct Case {
    const char* name;
    std::string after;     // what follows the EOT's ACK, 50 ms later
    std::string captured;  // what reaches the capture
  } cases[] = {{"second_ack", "\x06", ""}, {"second_ack_then_prompt", "\x06=> ", "=> "}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    XmodemReceiver r(*port_, 'C', false);
    r.start_at(p_.fake.now);
    port_->peer = [&, inner = port_->peer](std::string_view bytes) {
      inner(bytes);
      if (bytes == "\x04") port_->send_at(p_.fake.now + 50, c.after);
    };
    ASSERT_FALSE(capture_state.file.resize(0));
    EXPECT_EQ(send({file("x.bin", 100)}, 'C'), 0);
    EXPECT_EQ(port_->pending(), 0u);
    EXPECT_EQ(dir_.read("cap.log"), c.captured);
  }
}

// The line that says a file or a batch is sent comes as soon as the receiver
// has taken the end, not after the quiet moment that follows; answers that come
// in that moment are still the send's, and the host's text after them follows
// the line.
TEST_F(SenderWithCapture, TheSuccessLineComesAtOnceAndLateAnswersAreStillTaken) {
  struct Case {
    const char* name;
    char letter;
    const char* line;
  } cases[] = {{"xmodem", 'C', "x.bin sent successfully."},
               {"batch", 'Y', "Batch sent successfully"}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    screen_reset();
    const bool batch = c.letter == 'Y';
    XmodemReceiver r(*port_, 'C', batch);
    r.start_at(p_.fake.now);
    port_->peer = [&, inner = port_->peer](std::string_view bytes) {
      inner(bytes);
      const bool end = batch ? r.batch_ended : bytes == "\x04";
      if (!end) return;
      port_->send_at(p_.fake.now + 50, "\x06");
      port_->send_at(p_.fake.now + 120, "\x15");
      port_->send_at(p_.fake.now + 180, "=> ");
    };
    ASSERT_FALSE(capture_state.file.resize(0));
    EXPECT_EQ(send({file("x.bin", 100)}, c.letter), 0);
    int line_row = -1, prompt_row = -1;
    for (int row = 0; row < 25; ++row) {
      if (has(screen_row_text(row), c.line)) line_row = row;
      if (screen_row_text(row).rfind("=> ", 0) == 0) prompt_row = row;
    }
    EXPECT_GE(line_row, 0);
    EXPECT_GT(prompt_row, line_row);
    EXPECT_EQ(dir_.read("cap.log"), "=> ");  // the late ACK and NAK taken, not shown
    EXPECT_EQ(r.eots, 1);
  }
}

// Until the receiver answers, the send says it waits, and then how far it is:
// on the status line, which a terminal without a row for it draws over a row of
// the screen until the send gives that row back; nothing of either is written on
// the screen, over the host's text. An answer already there shows no wait.
TEST_F(Sender, TheWaitAndTheProgressAreToldOffTheScreen) {
  struct Case {
    const char* name;
    bool status_row;
    unsigned long long start_at;
    bool told;
  } cases[] = {{"status_line", true, 3000, true},
               {"no_status_row", false, 3000, true},
               {"answer_waiting", true, 0, false}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    KeepComHandle keep;  // the fixture's port is closed by TearDown
    FakePlatform p;
    p.fake.status_row = c.status_row;
    FakePort& port = open_fake_com1(p.fake);
    console_tty("=> loadx");  // the host's prompt, the cursor after it
    XmodemReceiver r(port, 'C', false);
    r.start_at(c.start_at);
    EXPECT_EQ(send({file("w.bin", 300)}, 'C'), 0);
    int shown = 0, counts = 0;
    for (const auto& line : p.fake.status_lines) {
      shown += has(line, "Waiting for the receiver ...");
      counts += has(line, "Bytes sent: ");
    }
    EXPECT_EQ(shown, c.told ? 1 : 0);
    EXPECT_EQ(counts, 3);  // one for each block
    EXPECT_FALSE(has(p.fake.out, "Waiting")) << p.fake.out;
    EXPECT_FALSE(has(p.fake.out, "Bytes sent")) << p.fake.out;
    std::string screen;
    for (int row = 0; row < 25; ++row) screen += screen_row_text(row) + "\n";
    EXPECT_EQ(screen.rfind("=> loadx", 0), 0u) << screen;
    EXPECT_FALSE(has(screen, "Bytes sent")) << screen;
    EXPECT_TRUE(has(screen, "w.bin sent successfully.")) << screen;
    // Wanted over the screen while told, and given back at the end.
    ASSERT_FALSE(p.fake.status_over_changes.empty());
    EXPECT_TRUE(p.fake.status_over_changes.front());
    EXPECT_FALSE(p.fake.status_over);
    EXPECT_FALSE(has(p.fake.status_line, "Waiting"));
    EXPECT_FALSE(has(p.fake.status_line, "Bytes sent"));
    (void)port_close(com_handle);
  }
}

TEST_F(Sender, BlocksOnTheWire) {
  const UCHAR data[3] = {'a', 'b', 'c'};
  struct Case {
    const char* name;
    USHORT block_size;
    USHORT check_size;
    USHORT length;
    UCHAR first;
    std::string check;
  } cases[] = {
      // The sum of "abc" and 125 fill bytes; the CRC-16/XMODEM of the same field.
      {"short_sum", 128, 1, 132, 0x01,
       std::string(1, static_cast<char>((0x61 + 0x62 + 0x63 + 125 * 0x1A) & 0xFF))},
      {"long_crc", 1024, 2, 1029, 0x02, ""},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(build_block(7, data, 3, c.block_size, c.check_size), c.length);
    EXPECT_EQ(send_buffer[0], c.first);
    EXPECT_EQ(send_buffer[1], 7);
    EXPECT_EQ(send_buffer[2], 0xF8);
    EXPECT_EQ(send_buffer[3 + 3], 0x1A);
    if (!c.check.empty()) {
      EXPECT_EQ(static_cast<char>(send_buffer[3 + c.block_size]), c.check[0]);
    }
  }
}

class SendCommand : public Sender {
 protected:
  void SetUp() override {
    Sender::SetUp();
    reset_send_choice();
  }
};

TEST_F(SendCommand, MenuLetterAndNamePrompts) {
  struct Case {
    const char* name;
    std::string keys;
    const char* name_prompt;  // null: the command ends before it
    char next_default;
  } cases[] = {
      {"lower_case_taken_as_upper", "\x1bk\r\r", "Enter send filename: ", 'K'},
      {"invalid_letter_kept", "\x1bq\r", nullptr, 'Q'},
      {"empty_letter", "\x1b\r", nullptr, '\0'},
      {"batch_asks_for_names", "\x1by\r\r", "Enter send filenames: ", 'Y'},
      {"streaming_batch", "\x1bG\r\r", "Enter send filenames: ", 'G'},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    std::string seen_prompt, seen_menu;
    p_.fake.keys.clear();
    reset_send_choice();
    p_.fake.type_text(c.keys.substr(0, c.keys.size() - 1));
    p_.fake.on_key_wait = [&] {
      for (int row = 10; row <= 14; ++row) seen_menu += screen_row_text(row).substr(20, 24) + "|";
      seen_prompt = screen_row_text(PROTOCOL_NAME_ROW).substr(15, 22);
      EXPECT_TRUE(port_sem.is_locked());
      p_.fake.type_text(c.keys.substr(c.keys.size() - 1));
    };
    send_command();
    EXPECT_EQ(seen_menu,
              "X - XModem  -   Checksum|C - XModem  -   CRC     |K - XModem 1K  - CRC    |"
              "Y - YModem batch  - CRC |G - YModemG batch - CRC |");
    if (c.name_prompt) {
      EXPECT_EQ(seen_prompt.substr(0, std::strlen(c.name_prompt)), c.name_prompt);
    }
    EXPECT_EQ(send_choice[0], c.next_default);
    EXPECT_FALSE(port_sem.is_locked());
    EXPECT_EQ(port_->written, "");
  }
}

TEST_F(SendCommand, ABatchOfNamesSeparatedByBlanks) {
  file("a.txt", 300, 1);
  file("b.txt", 2000, 2);
  dir_.enter();
  XmodemReceiver r(*port_, 'C', true);
  r.start_at(0);
  bool held = true;
  port_->peer = [&, inner = port_->peer](std::string_view bytes) {
    held = held && port_sem.is_locked();
    inner(bytes);
  };
  p_.fake.type_text("\x1bY\r  a.txt   b.txt \r");
  send_command();
  ASSERT_EQ(r.files.size(), 2u);
  EXPECT_EQ(r.files[0].header.substr(0, 6), std::string("a.txt\0", 6));
  EXPECT_EQ(r.files[1].data.substr(0, 2000), pattern(2000, 2));
  EXPECT_TRUE(held);  // the receive thread stays off the port for the whole send
  EXPECT_FALSE(port_sem.is_locked());
  EXPECT_FALSE(has(p_.fake.out, "Transfer failed"));
  EXPECT_EQ(send_choice[0], 'Y');
}

TEST_F(SendCommand, AFailureSaysTransferFailed) {
  p_.fake.type_text(
      "\x1b"
      "C\r" +
      dir_.path("absent") + "\r");
  send_command();
  EXPECT_TRUE(has(p_.fake.out, "Error Opening file: " + dir_.path("absent") +
                                   "\r\nNo such file or directory\r\nTransfer failed\n"));
}

// What would be cut without a word is refused before anything is sent: a 17th
// name, and a name field filled to its last character.
TEST_F(SendCommand, TooManyNamesOrAFullFieldAreRefused) {
  dir_.enter();
  std::string seventeen;
  for (char n = 'a'; n < 'a' + 17; ++n) {
    file(std::string(1, n), 10);
    seventeen += std::string(1, n) + " ";
  }
  const std::string long_name(SEND_NAME_LEN, 'n');  // longer than a file's name may be
  struct Case {
    const char* name;
    std::string keys;
    std::string line;
  } cases[] = {
      {"seventeen_names", "\x1bY\r" + seventeen + "\r",
       "\r\nToo many files: a batch takes at most 16 names; nothing sent\r\nTransfer failed\n"},
      {"open_quote", "\x1bY\ra \"b c\r",
       "\r\nA quote in the names is not closed; nothing sent\r\nTransfer failed\n"},
      {"full_field",
       "\x1b"
       "C\r" +
           long_name + "xyz\r",
       "\r\nThe name field is full (4095 characters): a name may be cut short; nothing "
       "sent\r\nTransfer failed\n"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    p_.fake.out.clear();
    XmodemReceiver r(*port_, 'C', true);
    r.start_at(p_.fake.now);
    p_.fake.type_text(c.keys);
    send_command();
    EXPECT_EQ(p_.fake.out, c.line);
    EXPECT_EQ(port_->written, "");
    EXPECT_FALSE(port_sem.is_locked());
  }
}

// A name longer than the field shows is typed whole (the field scrolls over it)
// and sent, for one name and in a batch.
TEST_F(SendCommand, ANameLongerThanTheFieldIsSent) {
  const std::string deep = "a-directory-with-a-long-name/and-another-one-below-it";
  fs::create_directories(dir_.path(deep));
  const std::string path = dir_.path(deep + "/the file.bin");
  dir_.write(deep + "/the file.bin", pattern(500, 4));
  ASSERT_GT(path.size(), 2 * SEND_FIELD_WIDTH);
  struct Case {
    const char* name;
    std::string keys;
  } cases[] = {{"one_name",
                "\x1b"
                "C\r" +
                    path + "\r"},
               {"batch", "\x1bY\r'" + path + "'\r"}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    p_.fake.out.clear();
    XmodemReceiver r(*port_, 'C', c.name[0] == 'b');
    r.start_at(p_.fake.now);
    p_.fake.type_text(c.keys);
    send_command();
    EXPECT_FALSE(has(p_.fake.out, "Transfer failed")) << p_.fake.out;
    ASSERT_EQ(r.files.size(), 1u);
    EXPECT_EQ(r.files[0].data.substr(0, 500), pattern(500, 4));
  }
}

TEST_F(SendCommand, SplitNames) {
  struct Case {
    const char* name;
    const char* text;
    int max;
    std::vector<std::string> names;
  } cases[] = {
      {"blank", "   ", 4, {}},
      {"runs_of_blanks", "  a  bb c ", 4, {"a", "bb", "c"}},
      {"more_than_max", "a b c", 2, {"a", "b"}},
      {"double_quotes", "\"my file.bin\" x", 4, {"my file.bin", "x"}},
      {"single_quotes_take_all_literally", "'a \\\" b' c", 4, {"a \\\" b", "c"}},
      {"escaped_blank", "my\\ file.bin  a\\\\b", 4, {"my file.bin", "a\\b"}},
      {"quotes_inside_a_word", "dir/\"a b\"/'c d'.txt", 4, {"dir/a b/c d.txt"}},
      {"escapes_in_double_quotes", "\"a\\\"b\\\\c\\d\"", 4, {"a\"b\\c\\d"}},
      {"apostrophe_escaped", "it\\'s.txt", 4, {"it's.txt"}},
      {"empty_quotes_are_a_name", "'' a", 4, {"", "a"}},
      {"trailing_backslash_kept", "a\\", 4, {"a\\"}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    std::string text = c.text;
    const char* out[4];
    const int n = split_names(text.data(), out, c.max);
    ASSERT_GE(n, 0);
    std::vector<std::string> got(out, out + n);
    EXPECT_EQ(got, c.names);
  }
  for (const char* open : {"'a b", "a \"b c", "x \"a\\\""}) {
    std::string text = open;
    const char* out[4];
    EXPECT_EQ(split_names(text.data(), out, 4), SPLIT_OPEN_QUOTE) << open;
  }
}

// Names with blanks in a batch, quoted or escaped, reach the receiver whole.
TEST_F(SendCommand, ABatchNameMayHoldBlanks) {
  file("my file.bin", 300, 1);
  file("it's.txt", 200, 2);
  file("b c", 100, 3);
  dir_.enter();
  XmodemReceiver r(*port_, 'C', true);
  r.start_at(0);
  p_.fake.type_text("\x1bY\r\"my file.bin\" it\\'s.txt b\\ c\r");
  send_command();
  EXPECT_FALSE(has(p_.fake.out, "Error Opening file")) << p_.fake.out;
  ASSERT_EQ(r.files.size(), 3u);
  EXPECT_EQ(r.files[0].header.substr(0, 12), std::string("my file.bin\0", 12));
  EXPECT_EQ(r.files[1].header.substr(0, 9), std::string("it's.txt\0", 9));
  EXPECT_EQ(r.files[2].header.substr(0, 4), std::string("b c\0", 4));
  EXPECT_EQ(r.files[0].data.substr(0, 300), pattern(300, 1));
  EXPECT_FALSE(has(p_.fake.out, "Transfer failed"));
}

}  // namespace
