// The protocol receiver against a scripted sender on the fake platform.
#include "transfer/xymodem/receiver.hpp"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <filesystem>
#include <string>

#include "line/line_setup.hpp"
#include "line/shared_state.hpp"
#include "platform/fake/fake_backend.hpp"
#include "tests/support/fake_com.hpp"
#include "tests/support/temp_dir.hpp"
#include "tests/support/xmodem_sender.hpp"
#include "transfer/xymodem/block_reader.hpp"

namespace {

// The i / 251 term keeps the data from repeating every 256 bytes, which i * 131 alone would do.
// With seed 1, byte 0 is 7 and byte 256 is 8, so blocks written twice or in the wrong order show
// up in a comparison.
std::string pattern(std::size_t n, unsigned seed = 1) {
  std::string s(n, '\0');
  for (std::size_t i = 0; i < n; ++i)
    s[i] = static_cast<char>((i * 131 + seed * 7 + i / 251) & 0xFF);
  return s;
}

// Rounds the size up to whole blocks and fills with 0x1A: 300 bytes in blocks of 128 become 384,
// while 0 stays 0 and 128 stays 128.
std::string padded(const std::string& data, std::size_t block) {
  std::string s = data;
  s.resize((data.size() + block - 1) / block * block, 0x1A);
  return s;
}

std::size_t count(const std::string& s, char c) {
  return static_cast<std::size_t>(std::count(s.begin(), s.end(), c));
}

// Three CANs and three backspaces, the whole of what the receiver sends when it gives up.
const std::string CANCEL = "\x18\x18\x18\x08\x08\x08";

// receive_file takes no port argument: it works on the global com_handle, which SetUp opens on the
// fake and TearDown closes. The peer callbacks installed on port_ get each write of the receiver
// and play the sender. TearDown closes whatever com_handle names at the end, so a test that opens
// further platforms holds a KeepComHandle and closes each of those ports itself.
class Receiver : public ::testing::Test {
 protected:
  void SetUp() override { port_ = &open_fake_com1(p_.fake); }
  void TearDown() override { (void)port_close(com_handle); }
  std::string path(const std::string& n) { return dir_.path(n); }
  // The port's settings as the terminal left them.
  void expect_port_given_back() { EXPECT_EQ(port_timing(com_handle).value, TERMINAL_TIMING); }
  FakePlatform p_;
  FakePort* port_ = nullptr;
  TempDir dir_;
};

TEST_F(Receiver, SilentSenderChecksumGivesUpAfterNineNaks) {
  const USHORT r = receive_file(path("f").c_str(), 'X');
  EXPECT_EQ(r, 1);
  EXPECT_EQ(port_->written, std::string(9, '\x15') + CANCEL);
  // Nine NAKs three seconds apart have eight gaps between them, 24000 ms, so the ninth is followed
  // by the cancel without another full wait.
  EXPECT_NEAR(static_cast<double>(p_.fake.now), 24000 + 200, 300);
  EXPECT_NE(p_.fake.out.find("\rError: timed out or too many errors  \r\n"), std::string::npos);
  expect_port_given_back();
}

// Four C's and five NAKs make nine starts, the same limit as under 'X': falling back to the
// checksum does not renew the allowance.
TEST_F(Receiver, SilentSenderCrcFallsBackToNakAfterThreeTimeouts) {
  EXPECT_EQ(receive_file(path("f").c_str(), 'C'), 1);
  EXPECT_EQ(port_->written, "CCCC" + std::string(5, '\x15') + CANCEL);
}

TEST_F(Receiver, ChecksumOnlySenderIsServedAfterTheFallBack) {
  const std::string data = pattern(300);
  XmodemSender s(*port_, {{"", data, ""}}, false);
  s.checksum_only = true;
  EXPECT_EQ(receive_file(path("f").c_str(), 'C'), 0);
  EXPECT_EQ(dir_.read("f"), padded(data, 128));
  EXPECT_EQ(s.heard.substr(0, 5), "CCCC\x15");
  EXPECT_NE(p_.fake.out.find("\rChecksum protocol in use\r\n"), std::string::npos);
  // The NAK went out at the fourth time-out, about twelve seconds in.
  ASSERT_FALSE(port_->writes.empty());
  // Index 4 is the fifth write, the one after the four C's.
  EXPECT_NEAR(static_cast<double>(port_->writes[4].at), 12100, 200);
}

TEST_F(Receiver, SingleFileProtocolsReceiveWhatWasSentWithTheFill) {
  struct Case {
    UCHAR letter;
    std::size_t size;
    bool big;
  } cases[] = {{'X', 0, false},   {'X', 1, false},   {'X', 128, false},  {'C', 129, false},
               {'C', 1025, true}, {'X', 3000, true}, {'F', 5000, false}, {'F', 2048, true}};
  const KeepComHandle keep;  // the inner platforms open their own
  // The cases share one directory and one file name, so each later case also replaces an earlier
  // result. The last leaves 2048 bytes where the one before it left 5120 (5000 rounded up to 40
  // blocks of 128).
  for (const auto& c : cases) {
    FakePlatform p;
    FakePort& port = open_fake_com1(p.fake);
    const std::string data = pattern(c.size, static_cast<unsigned>(c.size));
    XmodemSender s(port, {{"", data, ""}}, false);
    s.big_blocks = c.big;
    // A streaming sender does not wait for an ACK per block, which is why the count below allows a
    // single one.
    s.streaming = c.letter == 'F';
    EXPECT_EQ(receive_file(path("f").c_str(), c.letter), 0) << c.letter << c.size;
    EXPECT_EQ(dir_.read("f"), padded(data, c.big ? 1024 : 128)) << c.letter << c.size;
    if (c.letter == 'F') {
      EXPECT_EQ(count(port.written, '\x06'), 1u);  // only the EOT's
    }
    EXPECT_NE(p.fake.out.find("received successfully."), std::string::npos);
    (void)port_close(com_handle);
  }
}

// One batch takes one call per file and one more: 2 means a file was received and the batch goes
// on, 0 that the closing header ended it. The sender object lives across all three calls and
// carries the batch's state between them.
TEST_F(Receiver, YmodemBatchOfTwoFiles) {
  const std::string a = pattern(1000, 3), b = pattern(130, 4);
  XmodemSender s(*port_, {{"ONE.TXT", a, ""}, {"two.bin", b, ""}}, true);
  const std::string dir = dir_.path() + "/IN";
  std::filesystem::create_directory(dir);
  EXPECT_EQ(receive_file(dir.c_str(), 'Y'), 2);
  EXPECT_EQ(receive_file(dir.c_str(), 'Y'), 2);
  EXPECT_EQ(receive_file(dir.c_str(), 'Y'), 0);
  EXPECT_EQ(dir_.read("IN/one.txt"), a);  // cut to the header's length
  EXPECT_EQ(dir_.read("IN/two.bin"), b);
  const std::string& out = p_.fake.out;
  // 1000 bytes travel as eight blocks of 128, so the running count reaches 1024 before the file is
  // cut to 1000. Names are shown in the header line as sent, but in lower case once they are part
  // of a path.
  const std::string lines[] = {"\rFilename header: ONE.TXT\r\n",
                               "\rFile length:    1000\r\n",
                               "\rCRC protocol in use\r\n",
                               "\rBytes received: 1024\r",
                               "\r\nReceived EOT\r\n",
                               "\r" + dir + "/one.txt received: 1000 bytes           \r\n",
                               "\r" + dir + "/one.txt received successfully.           \r\n",
                               "\rFilename header: two.bin\r\n",
                               "\rEnd of Batch\r\n",
                               "\rBatch received successfully         \r\n"};
  // Searching on from the end of the last match checks the order as well as the presence. A line
  // that is missing leaves the position alone, so the ones after it are still checked.
  std::size_t at = 0;
  for (const auto& l : lines) {
    const std::size_t found = out.find(l, at);
    EXPECT_NE(found, std::string::npos) << l;
    if (found != std::string::npos) at = found + l.size();
  }
}

TEST_F(Receiver, YmodemGStreamsWithoutAcks) {
  const std::string a = pattern(5000, 9);
  XmodemSender s(*port_, {{"g.dat", a, ""}}, true);
  s.streaming = true;
  s.big_blocks = true;
  EXPECT_EQ(receive_file(dir_.path().c_str(), 'G'), 2);
  EXPECT_EQ(receive_file(dir_.path().c_str(), 'G'), 0);
  EXPECT_EQ(dir_.read("g.dat"), a);
  // Two EOTs... one per file, and the end of batch: only EOT is acknowledged.
  EXPECT_EQ(count(port_->written, '\x06'), 1u);
}

// The length in the header can only shorten what arrived. Of 1024 bytes, "900" keeps 900; "1024"
// and no length at all keep everything and print no cut line. " +900 123 0" shows that a leading
// blank and a plus sign are accepted and that the number ends at the next blank.
TEST_F(Receiver, DeclaredLengthCutsOnlyWhenShorter) {
  struct Case {
    // An empty text in SentFile makes the sender state the real length, as the batch test's "File
    // length: 1000" shows, so the case without a length has to pass a blank instead.
    std::string length_text;
    std::size_t size;
    bool cut_line;
  } cases[] = {
      {"900", 900, true}, {"1024", 1024, false}, {"", 1024, false}, {" +900 123 0", 900, true}};
  const KeepComHandle keep;  // the inner platforms open their own
  for (const auto& c : cases) {
    FakePlatform p;
    FakePort& port = open_fake_com1(p.fake);
    const std::string data = pattern(1024);
    // An empty case: nothing after the name but a blank.
    SentFile f{"x", data, c.length_text.empty() ? std::string(" ") : c.length_text};
    XmodemSender s(port, {f}, true);
    EXPECT_EQ(receive_file(dir_.path().c_str(), 'Y'), 2);
    EXPECT_EQ(dir_.read("x"), data.substr(0, c.size)) << c.length_text;
    EXPECT_EQ(p.fake.out.find(" bytes           \r\n") != std::string::npos, c.cut_line)
        << c.length_text;
    (void)port_close(com_handle);
  }
}

TEST_F(Receiver, NumberingWrapsAfter256BlocksAndRepeatsAreNotWritten) {
  // 258 blocks: 1..255, 0, 1, 2; then a repeat of block 0 and of block 2.
  std::string wire;
  std::string expected;
  for (unsigned i = 1; i <= 258; ++i) {
    // Each block is filled with its own number, so a repeat that was written, or a block that was
    // lost, shifts the contents and fails the comparison.
    const std::string d(128, static_cast<char>(i & 0xFF));
    wire += make_block(i, d, true);
    expected += d;
    // By now block 0 is expected, so 255 is the previous block across the wrap: it is acknowledged
    // again but not written.
    if (i == 255) wire += make_block(255, d, true);  // repeat of 255
    if (i == 256) wire += make_block(0, d, true);    // repeat of 0: not a header
  }
  wire += "\x04";
  bool started = false;
  port_->peer = [&](std::string_view b) {
    // All 260 blocks and the EOT, 34581 bytes, go out at the first C without waiting for an ACK.
    // The flag keeps a second C from sending them again.
    if (!started && b == "C") started = true, port_->send(wire);
    if (b == "\x15") port_->send("\x04");  // the EOT again
  };
  EXPECT_EQ(receive_file(path("w").c_str(), 'C'), 0);
  EXPECT_EQ(dir_.read("w"), expected);
  // An ACK for each of the 258 blocks, for each of the two repeats, and one for the EOT. The first
  // EOT is answered with a NAK, and only its repetition with an ACK.
  EXPECT_EQ(count(port_->written, '\x06'), 258u + 2 + 1);
  EXPECT_EQ(p_.fake.out.find("Filename header"), std::string::npos);
}

TEST_F(Receiver, StreamingCrcErrorAbortsAtOnce) {
  std::string bad = make_block(1, pattern(128), true);
  // Three bytes precede the data, so index 50 is data byte 47: the block number stays valid and
  // only the CRC fails.
  bad[50] ^= 0x01;
  port_->peer = [&](std::string_view b) {
    if (b == "G") port_->send(bad + make_block(2, pattern(128), true));
  };
  EXPECT_EQ(receive_file(path("g").c_str(), 'F'), 1);
  // A streaming sender cannot be asked for a block again, so the error brings the cancel at once
  // and no NAK.
  EXPECT_EQ(port_->written, "G" + CANCEL);
  const std::string& out = p_.fake.out;
  EXPECT_NE(out.find("\rCRC error: received"), std::string::npos);
  EXPECT_NE(out.find("\rDownload aborted.             \r\n"), std::string::npos);
  // 133 is one whole short block: start byte, number, complement, 128 data bytes and two CRC
  // bytes.
  EXPECT_EQ(port_->pending(), 133u);  // no drain: the next block is still there
}

// A single CAN is enough to end the transfer, and since the sender has already stopped, no cancel
// goes back.
TEST_F(Receiver, CanEndsTheTransferWithNothingSentBack) {
  port_->peer = [&](std::string_view b) {
    if (b == "C") port_->send("\x18");
  };
  EXPECT_EQ(receive_file(path("c").c_str(), 'C'), 1);
  EXPECT_EQ(port_->written, "C");
  EXPECT_NE(p_.fake.out.find("\rReceived CAN                         \r\n"), std::string::npos);
}

TEST_F(Receiver, NoiseBetweenBlocksIsSkippedWithoutCounting) {
  std::string noise;
  // 160 bytes, more than a whole short block, and none of them a start byte, EOT or CAN. If each
  // counted as an error, the limit of nine would be passed long before the block came.
  for (int i = 0; i < 40; ++i) noise += "+~?z";
  const std::string d = pattern(128);
  port_->peer = [&](std::string_view b) {
    if (b == "C") port_->send(noise + make_block(1, d, true) + noise);
    // Two bytes written means the C and the block's ACK. The EOT's own ACK comes later, when more
    // has been written, and so does not set off another round.
    if (b == "\x06" && port_->written.size() == 2) port_->send(noise + "\x04");
    if (b == "\x15") port_->send("\x04");
  };
  EXPECT_EQ(receive_file(path("n").c_str(), 'C'), 0);
  EXPECT_EQ(dir_.read("n"), d);
}

TEST_F(Receiver, BatchDataBeforeAnyHeaderIsAProtocolError) {
  port_->peer = [&](std::string_view b) {
    if (b == "C") port_->send(make_block(1, "data", true));
  };
  EXPECT_EQ(receive_file(dir_.path().c_str(), 'Y'), 1);
  // The block itself is sound and gets its ACK; the transfer fails only when its data has no open
  // file to go to.
  EXPECT_EQ(port_->written, "C\x06" + CANCEL);
  EXPECT_NE(p_.fake.out.find("\r\nProtocol error: No file specified\r\n"), std::string::npos);
}

TEST_F(Receiver, AFailedReceiveKeepsTheOldFileAndWhatArrivedBesideIt) {
  dir_.write("old", std::string(5000, 'x'));
  port_->peer = [&](std::string_view b) {
    // The second condition holds for the first start alone, so no later request is answered and
    // the receiver runs into its time-outs.
    if (b == "C" && port_->written == "C") port_->send(make_block(1, "new", true));  // then silence
  };
  EXPECT_EQ(receive_file(path("old").c_str(), 'C'), 1);
  EXPECT_EQ(dir_.read("old"), std::string(5000, 'x'));
  // The partial file keeps the fill as well: "new" and 125 bytes of 0x1A.
  EXPECT_EQ(dir_.read("old.part"), padded("new", 128));
  EXPECT_NE(p_.fake.out.find("\r\n" + path("old") + " is as it was; what arrived is in " +
                             path("old.part") + "\r\n"),
            std::string::npos);
}

// The file is opened before the line is used. A failure there sends no start character and no
// cancel, and makes no request to the port, so there are no settings to put back.
TEST_F(Receiver, AFileThatCannotBeOpenedTouchesNothing) {
  EXPECT_EQ(receive_file(path("no/such/dir/f").c_str(), 'X'), 1);
  EXPECT_EQ(port_->written, "");
  EXPECT_TRUE(port_->requests.empty());
  EXPECT_EQ(p_.fake.out, "\r\n\nError Opening file: " + path("no/such/dir/f") + "\r\nThe folder " +
                             path("no/such/dir") + " does not exist\r\n");
}

TEST_F(Receiver, HeaderNamesThatWouldLeaveTheDirectoryAreRefused) {
  // The absolute name is a file of the test's own, so a guard that failed could
  // harm nothing outside it.
  dir_.write("victim", "precious");
  const std::string inner = dir_.path() + "/inner";
  std::filesystem::create_directory(inner);
  // A directory so deep that a name of a hundred characters does not fit in a
  // path the system takes beneath it.
  std::string deep = inner;
  int levels = 0;
  // Each round adds 201 characters, in folder names short enough for common file systems. The
  // resize then trims the path to 60 below the limit, so a slash and a name of 100 pass it by 41.
  while (deep.size() < RECEIVE_PATH_SIZE - 60) {
    deep += "/" + std::string(200, 'd');
    ++levels;
  }
  deep.resize(RECEIVE_PATH_SIZE - 60);
  std::filesystem::create_directories(deep);
  // In order: an absolute path, a plain step up, a step up hidden behind a folder, one written
  // with a backslash, which counts as a separator, a name with an escape sequence that would clear
  // a terminal, and one too long for the path.
  const struct {
    std::string name;
    std::string directory;
  } cases[] = {{dir_.path("victim"), inner}, {"../up", inner},
               {"a/../../up", inner},        {"..\\up", inner},
               {"bad\x1b[2Jname", inner},    {std::string(100, 'n'), deep}};
  const KeepComHandle keep;  // the inner platforms open their own
  for (const auto& c : cases) {
    FakePlatform p;
    FakePort& port = open_fake_com1(p.fake);
    XmodemSender s(port, {{c.name, "payload", ""}}, true);
    EXPECT_EQ(receive_file(c.directory.c_str(), 'Y'), 1) << c.name;
    EXPECT_NE(p.fake.out.find("\r\n\nError Opening file: "), std::string::npos) << c.name;
    EXPECT_NE(p.fake.out.find("The sender's name is not taken"), std::string::npos) << c.name;
    // The sender is already in the middle of its batch, so unlike a file that fails to open before
    // the start, a refused name has to be answered with a cancel.
    EXPECT_EQ(port.written.substr(port.written.size() - 6), CANCEL);
    (void)port_close(com_handle);
  }
  // Nothing was written anywhere: the temporary tree holds only the folders made
  // here and the untouched victim.
  std::size_t entries = 0;
  for (const auto& e : std::filesystem::recursive_directory_iterator(dir_.path())) {
    (void)e;
    ++entries;
  }
  // The 2 are the victim and the inner folder; each level of the deep path adds one more.
  EXPECT_EQ(entries, 2u + static_cast<std::size_t>(levels));
  EXPECT_EQ(dir_.read("victim"), "precious");
}

TEST_F(Receiver, BackslashesAndTheNameAreLoweredButNotTheDirectory) {
  const std::string dir = dir_.path() + "/Mixed";
  // The folder named in the header exists beforehand, in lower case, because that is the form in
  // which "Sub" is looked up.
  std::filesystem::create_directories(dir + "/sub");
  XmodemSender s(*port_, {{"Sub\\File.TXT", "abc", ""}}, true);
  EXPECT_EQ(receive_file(dir.c_str(), 'Y'), 2);
  EXPECT_EQ(dir_.read("Mixed/sub/file.txt"), "abc");
}

TEST_F(Receiver, ARepeatedHeaderIsAcknowledgedAndDoesNotReopen) {
  // The literal is split after \0 because "\03" would be read as one octal character. The size 7
  // is given because the text contains a NUL: five for the name, the NUL and the digit.
  const std::string header = make_block(0,
                                        std::string("h.txt\0"
                                                    "3",
                                                    7),
                                        true);
  // The sender misses the first header's ACK and start character, and sends the
  // header again; the second ACK and start character reach it.
  int headers = 0;
  // The counter is the step of the script. The first two C's each bring the header, the second
  // after a second's delay; the third brings the data block. The ACK at step 3 is the data
  // block's, so the ACKs for the headers pass without an answer. The NAK to the first EOT brings
  // the second one.
  port_->peer = [&](std::string_view b) {
    if (b == "C" && headers == 0)
      ++headers, port_->send(header);
    else if (b == "C" && headers == 1)
      ++headers, port_->send_at(port_->backend_now() + 1000, header);
    else if (b == "C" && headers == 2)
      ++headers, port_->send(make_block(1, "xyz", true));
    else if (b == "\x06" && headers == 3)
      ++headers, port_->send("\x04");
    else if (b == "\x15")
      port_->send("\x04");
  };
  EXPECT_EQ(receive_file(dir_.path().c_str(), 'Y'), 2);
  // The pieces are separate literals because "\x06C" would be read as one longer hex escape.
  EXPECT_EQ(port_->written,
            "C\x06"
            "C\x06"
            "C\x06\x15\x06");
  EXPECT_EQ(dir_.read("h.txt"), "xyz");
}

TEST_F(Receiver, EscAbortsBetweenBlocks) {
  p_.fake.type_key(27, 1, 5000);
  EXPECT_EQ(receive_file(path("e").c_str(), 'C'), 1);
  EXPECT_NE(p_.fake.out.find("\rDownload aborted.             \r\n"), std::string::npos);
  EXPECT_EQ(port_->written.substr(port_->written.size() - 6), CANCEL);
  // Left alone, the silent line would take about 24 seconds to fail, so ending before 9000 ms
  // shows that Esc was what stopped it.
  EXPECT_LT(p_.fake.now, 9000u);
}

// --- the block reader on its own ---

TEST(BlockReader, Outcomes) {
  // read_block is called after the start byte has been taken, so bytes begins with the block
  // number. check is the number of check bytes, 2 for a CRC and 1 for a sum, and line is only the
  // beginning of the expected output.
  struct Case {
    const char* name;
    std::string bytes;  // after the first byte
    USHORT size, check;
    UCHAR expected;
    block_outcome outcome;
    const char* line;
  };
  const std::string zero(128, '\0');
  const std::string good1 = make_block(1, "abc", true).substr(1);
  std::string wrong_crc_and_number = make_block(9, "abc", true).substr(1);
  // Number, complement and 128 data bytes come first, so index 130 is the first CRC byte. The
  // block is then wrong in both its CRC and its number, and the CRC has to be reported.
  wrong_crc_and_number[130] ^= 1;
  std::string big_sum = make_block(3, pattern(1024), false, true).substr(1);
  // The number and its complement are accepted when they have no bit in common: 1 and 3 share bit
  // 0 and fail, while 0 and 0 pass, and 0 is the block before 1. For 128 zeros the CRC is 0;
  // dividing on through the received 0x1234 leaves 0x1234, which is the value printed as computed.
  // Block 7 is neither the expected 5 nor the previous 4, so it is out of sequence, whereas 255
  // before an expected 0 is a repeat.
  const Case cases[] = {
      {"short_read", good1.substr(0, 60), 128, 2, 1, block_outcome::packet_error,
       "\rPacket Error: bytes 60, packet 1, xpacket fe\r\n"},
      {"and_test", std::string("\x01\x03") + good1.substr(2), 128, 2, 1,
       block_outcome::packet_error, "\rPacket Error: bytes 132, packet 1, xpacket 3\r\n"},
      {"number_and_complement_zero", std::string("\x00\x00", 2) + zero + std::string(2, '\0'), 128,
       2, 1, block_outcome::previous_block, ""},
      {"zero_data_wrong_crc", std::string("\x01\xfe", 2) + zero + "\x12\x34", 128, 2, 1,
       block_outcome::check_error, "\rCRC error: received 0x1234, computed 0x1234\r\n"},
      {"big_block_one_byte_sum", big_sum, 1024, 1, 3, block_outcome::new_block, ""},
      {"crc_error_beats_sequence", wrong_crc_and_number, 128, 2, 1, block_outcome::check_error,
       "\rCRC error: received"},
      {"sequence_failure", make_block(7, "x", true).substr(1), 128, 2, 5,
       block_outcome::out_of_sequence, "\rSequence failure: expected 5, received 7\r\n"},
      {"previous_after_wrap", make_block(255, "x", true).substr(1), 128, 2, 0,
       block_outcome::previous_block, ""},
      {"new_after_wrap", make_block(0, "x", true).substr(1), 128, 2, 0, block_outcome::new_block,
       ""},
      {"checksum_error", std::string("\x01\xfe") + zero + "\x05", 128, 1, 1,
       block_outcome::check_error, "\rChecksum error: received 0x05, computed 00\r\n"},
  };
  const KeepComHandle keep;  // the inner platforms open their own
  for (const auto& c : cases) {
    FakePlatform p;
    FakePort& port = open_fake_com1(p.fake);
    // Without receive_file around it, read_block works with the timing the port already has, so
    // the test sets it. The call's result tests false on success.
    ASSERT_FALSE(
        port_set_timing(com_handle, {Millis{100}, Millis{1000}, ReadMode::ALL_UNTIL_QUIET}));
    port.send(c.bytes);
    EXPECT_EQ(read_block(c.size, c.check, c.expected), c.outcome) << c.name;
    EXPECT_EQ(p.fake.out.substr(0, std::strlen(c.line)), c.line) << c.name;
    // An empty prefix matches any output, so the silent outcomes need this check of their own.
    if (!*c.line) {
      EXPECT_EQ(p.fake.out, "") << c.name;
    }
    (void)port_close(com_handle);
  }
}

TEST(Crc, KnownAnswers) {
  // crc_residue divides exactly the bytes it is given, so the message needs two zero bytes behind
  // it to yield its CRC. crc16_xmodem gives the same value from the message alone.
  const std::string check = std::string("123456789") + std::string(2, '\0');
  EXPECT_EQ(crc_residue(reinterpret_cast<const UCHAR*>(check.data()), check.size()), 0x31C3);
  EXPECT_EQ(crc16_xmodem(reinterpret_cast<const UCHAR*>("123456789"), 9), 0x31C3);
  // The sliced CRC equals the division over the data and two zero bytes, for
  // every length around the eight-byte steps.
  for (std::size_t n = 0; n <= 1030; n += (n < 40 ? 1 : 97)) {
    std::string data = pattern(n, static_cast<unsigned>(n));
    const USHORT sliced = crc16_xmodem(reinterpret_cast<const UCHAR*>(data.data()), n);
    data += std::string(2, '\0');
    EXPECT_EQ(sliced, crc_residue(reinterpret_cast<const UCHAR*>(data.data()), data.size())) << n;
  }
  const std::string with_crc = std::string("123456789") + "\x31\xC3";
  // Dividing through the data and its own CRC leaves zero, so a block can be checked in one pass,
  // without separating the CRC first.
  EXPECT_EQ(crc_residue(reinterpret_cast<const UCHAR*>(with_crc.data()), with_crc.size()), 0);
  // The table-driven division equals the bit-by-bit one on every byte pair.
  for (unsigned a = 0; a < 256; a += 7) {
    for (unsigned b = 0; b < 256; ++b) {
      const UCHAR bytes[2] = {static_cast<UCHAR>(a), static_cast<UCHAR>(b)};
      unsigned v = 0;
      for (UCHAR byte : bytes) {
        for (int bit = 7; bit >= 0; --bit) {
          const bool top = v & 0x8000;
          v = ((v << 1) | ((byte >> bit) & 1)) & 0xFFFF;
          if (top) v ^= 0x1021;
        }
      }
      // The division starts from a register that is not zero. From zero, two bytes would only be
      // shifted in and the polynomial would never be applied, so the table would hardly be tested.
      ASSERT_EQ(crc_residue(bytes, 2, 0x5A3C), [&] {
        unsigned w = 0x5A3C;
        for (UCHAR byte : bytes) {
          for (int bit = 7; bit >= 0; --bit) {
            // The top bit is read before the shift drops it, and decides whether the polynomial is
            // applied to the shifted value.
            const bool top = w & 0x8000;
            w = ((w << 1) | ((byte >> bit) & 1)) & 0xFFFF;
            if (top) w ^= 0x1021;
          }
        }
        return static_cast<USHORT>(w);
      }());
      (void)v;
    }
  }
}

}  // namespace

namespace {

// The note must be up while the receiver waits, in the status row if there is one and in the
// terminal output otherwise. The peer callback takes a snapshot in the middle of the call, since
// after receive_file returns the note is gone again.
TEST(ReceiverWaits, TheWaitForTheSenderIsSaidUntilItsFirstBlock) {
  const std::string note = "Waiting for the sender ... (Esc stops)";
  for (const bool status_row : {false, true}) {
    TempDir dir;
    FakePlatform p;
    p.fake.status_row = status_row;
    FakePort& port = open_fake_com1(p.fake);
    std::string status_while_waiting;
    std::size_t out_while_waiting = 0;
    int starts = 0;
    port.peer = [&](std::string_view b) {
      // The sender answers the second 'C' only, three seconds in.
      if (b != "C" || ++starts != 2) return;
      status_while_waiting = p.fake.status_line;
      // Output found below this size was already there before the sender's first block.
      out_while_waiting = p.fake.out.size();
      port.send(make_block(1, "data", true));
    };
    // The EOT is timed well after the data block, so the transfer has something to end on; the
    // result is not looked at, only what was shown.
    port.send_at(20000, "\x04");
    receive_file(dir.path("f").c_str(), 'C');
    const std::string& out = p.fake.out;
    if (status_row) {
      EXPECT_EQ(status_while_waiting, note);
      EXPECT_NE(p.fake.status_line, note);  // the usual line is back
      // With a status row, the note must not appear in the terminal output as well.
      EXPECT_EQ(out.find(note), std::string::npos);
    } else {
      const std::size_t shown = out.find("\r" + note + "\r");
      ASSERT_NE(shown, std::string::npos);
      EXPECT_LT(shown, out_while_waiting);
      // Blanked at the first block, so the lines after it do not run into it.
      EXPECT_NE(out.find("\r" + std::string(note.size(), ' ') + "\r\rCRC protocol in use"),
                std::string::npos)
          << out;
    }
    (void)port_close(com_handle);
  }
}

}  // namespace
