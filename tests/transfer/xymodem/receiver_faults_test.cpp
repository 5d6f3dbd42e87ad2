// The receiver where line noise, a full disk, a hostile sender or a name with
// links below the batch directory would lose data or report a failure as success.
#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <functional>
#include <string>

#include "line/shared_state.hpp"
#include "platform/fake/fake_backend.hpp"
#include "platform/testing/child_process.hpp"
#include "platform/testing/file_size_limit.hpp"
#include "tests/support/fake_com.hpp"
#include "tests/support/temp_dir.hpp"
#include "tests/support/xmodem_sender.hpp"
#include "transfer/abort_poll.hpp"
#include "transfer/xymodem/receiver.hpp"

namespace {

namespace fs = std::filesystem;

// Written by the receiver when it ends a transfer as failed or aborted: three CAN bytes, then
// three backspaces. The tests look for it at the end of what was written, so nothing may follow it
// on the line.
const std::string CANCEL = "\x18\x18\x18\x08\x08\x08";
// Kept as std::string so that they compare directly with the bytes handed to a peer and join with
// + into the expected transcript of the line.
const std::string ACK = "\x06", NAK = "\x15", EOT = "\x04";

// Byte i is (i * 37 + seed * 11) mod 256, so seed 1 starts 11, 48, 85. The run repeats after 256
// bytes, not after 128: two neighbouring 128-byte blocks differ, while data cut at a multiple of
// 256 starts again with the same bytes. Another seed from 0 to 255 shifts the bytes by a fixed
// amount.
std::string pattern(std::size_t n, unsigned seed) {
  std::string s(n, '\0');
  for (std::size_t i = 0; i < n; ++i) s[i] = static_cast<char>((i * 37 + seed * 11) & 0xFF);
  return s;
}

std::size_t count(const std::string& s, char c) {
  return static_cast<std::size_t>(std::count(s.begin(), s.end(), c));
}

// The length is compared first because size() is unsigned: with a tail longer than the string the
// subtraction would wrap round.
bool ends_with(const std::string& s, const std::string& tail) {
  return s.size() >= tail.size() && s.compare(s.size() - tail.size(), tail.size(), tail) == 0;
}

// Gives each test an open fake COM1 on a virtual clock and an empty directory. port_ points at a
// port that belongs to p_, so it is good only while p_ lives. The receiver works through the
// global com_handle, which TearDown closes; a test that opens further platforms in its own body
// therefore holds a KeepComHandle while they are in use.
class ReceiverFaults : public ::testing::Test {
 protected:
  void SetUp() override { port_ = &open_fake_com1(p_.fake); }
  void TearDown() override { (void)port_close(com_handle); }
  FakePlatform p_;
  FakePort* port_ = nullptr;
  TempDir dir_;
};

TEST_F(ReceiverFaults, AStrayEotBetweenBlocksIsAnsweredWithNakAndTheFileGoesOn) {
  const std::string first = pattern(128, 1), second = pattern(128, 2);
  int acks = 0;
  // The peer is called with what the receiver writes and plays the sender. The order of the tests
  // matters: the second one counts the ACK by its ++acks, and the later ones read the count
  // already raised. On the second ACK it becomes 2, the stray EOT is passed over and the real one
  // goes out.
  port_->peer = [&](std::string_view b) {
    if (b == "C") port_->send(make_block(1, first, true));
    if (b == ACK && ++acks == 1) {
      port_->send(EOT);  // noise in the pause before the next block
      // Half a second is less than the second of quiet after which a single EOT is taken as the
      // end, so the block still arrives in time to show that the file goes on.
      port_->send_at(port_->backend_now() + 500, make_block(2, second, true));
    }
    if (b == ACK && acks == 2) port_->send(EOT);  // the real end
    // The NAK for the stray EOT comes while acks is still 1 and gets no reply, as from a sender
    // that never sent an EOT.
    if (b == NAK && acks == 2) port_->send(EOT);  // ... sent again when asked
  };
  EXPECT_EQ(receive_file(dir_.path("f").c_str(), 'C'), 0);
  EXPECT_EQ(dir_.read("f"), first + second);
  // In order: the start, block 1, the NAK for the stray EOT, block 2, the NAK for the real EOT,
  // and the ACK for its repeat.
  EXPECT_EQ(port_->written, "C" + ACK + NAK + ACK + NAK + ACK);
}

TEST_F(ReceiverFaults, AStrayEotInAStreamGetsNoNak) {
  const std::string first = pattern(128, 1), second = pattern(128, 2);
  port_->peer = [&](std::string_view b) {
    // Everything goes out in one burst, so the first EOT has block 2 directly behind it and no
    // pause in which it could be the end. Only the last EOT is followed by quiet, and the NAK it
    // draws is answered with another.
    if (b == "G") port_->send(make_block(1, first, true) + EOT + make_block(2, second, true) + EOT);
    if (b == NAK) port_->send(EOT);
  };
  EXPECT_EQ(receive_file(dir_.path("g").c_str(), 'F'), 0);
  EXPECT_EQ(dir_.read("g"), first + second);
  EXPECT_EQ(port_->written, "G" + NAK + ACK);  // nothing for the EOT inside the stream
}

// A first EOT is answered with NAK. A sender that sends it again ends the file at
// once; one that sends it only once (and waits for its ACK) ends it after a
// second of quiet, never at the error limit.
TEST_F(ReceiverFaults, SendersThatSendTheEotOnceOrTwiceFinishWithEveryLetter) {
  // The flags set up the sender to suit the letter: batch gives it a YModem header and makes the
  // target a directory instead of a file name, and streaming makes it send without waiting for an
  // ACK per block. 'F' is the streaming letter for a single file, 'G' the one for a batch.
  const struct {
    UCHAR letter;
    bool batch, streaming;
  } letters[] = {{'X', false, false},
                 {'C', false, false},
                 {'F', false, true},
                 {'Y', true, false},
                 {'G', true, true}};
  const KeepComHandle keep;  // the inner platforms open their own
  for (bool resend : {true, false}) {
    for (const auto& l : letters) {
      SCOPED_TRACE(std::string(1, static_cast<char>(l.letter)) + (resend ? " resends" : " once"));
      FakePlatform p;
      FakePort& port = open_fake_com1(p.fake);
      const std::string data = pattern(1000, l.letter);
      XmodemSender s(port, {{"e.bin", data, ""}}, l.batch);
      s.streaming = l.streaming;
      s.resend_eot = resend;
      const std::string target = l.batch ? dir_.path() : dir_.path("e.bin");
      // A batch letter returns 2 when a file has arrived and the batch may go on; a single file
      // ends with 0.
      EXPECT_EQ(receive_file(target.c_str(), l.letter), l.batch ? 2 : 0);
      // Only the first 1000 bytes are compared: XModem carries no length, so there the file may
      // end in the sender's fill, here up to 1024 bytes.
      EXPECT_EQ(dir_.read("e.bin").substr(0, data.size()), data);
      EXPECT_FALSE(fs::exists(dir_.path("e.bin.part")));
      // An ASSERT, since with fewer than two writes the index below would wrap round.
      ASSERT_GE(port.writes.size(), 2u);
      const auto& nak = port.writes[port.writes.size() - 2];
      const auto& ack = port.writes.back();
      EXPECT_EQ(nak.bytes, NAK);  // the first EOT's answer
      EXPECT_EQ(ack.bytes, ACK);  // the end
      if (resend) {
        EXPECT_LT(ack.at - nak.at, 200u);
      } else {
        // The lower bound shows that the receiver really waited for a repeat, the upper one that
        // it did not wait for a longer time-out or the error limit.
        EXPECT_GE(ack.at - nak.at, 1000u);
        EXPECT_LT(ack.at - nak.at, 1500u);
      }
      (void)port_close(com_handle);
      // All rounds share dir_ and the name e.bin; without this the next one would start with a
      // file to replace.
      fs::remove(dir_.path("e.bin"));
    }
  }
}

TEST_F(ReceiverFaults, AYmodemFileShorterThanItsHeaderSaysFails) {
  // The header promises 1000 bytes but the sender ends after 256, so the EOT comes with 744 bytes
  // missing.
  XmodemSender s(*port_, {{"short.bin", pattern(256, 3), "1000"}}, true);
  EXPECT_EQ(receive_file(dir_.path().c_str(), 'Y'), 1);
  EXPECT_NE(p_.fake.out.find("\r\nFile incomplete: 256 of 1000 bytes received\r\n"),
            std::string::npos);
  EXPECT_EQ(p_.fake.out.find("received successfully"), std::string::npos);
  // The first EOT gets its usual NAK; the repeat is answered with the cancel where a whole file
  // would get its ACK. That way the sender learns of the failure too.
  EXPECT_TRUE(ends_with(port_->written, NAK + CANCEL));  // the EOT is not acknowledged
  EXPECT_EQ(dir_.read("short.bin.part"), pattern(256, 3));
  EXPECT_FALSE(fs::exists(dir_.path("short.bin")));
}

TEST_F(ReceiverFaults, ALastBlockThatFailsToWriteIsReportedThereAndNeverPadded) {
  // 65636 is 512 blocks of 128 bytes (65536) and 100 bytes more. The limit is 65536 + 50, so block
  // 513 is the first that does not fit, and 50 of its bytes still do. Change one number and the
  // texts expected below change with it.
  const unsigned long declared = 65636, limit = 65586;  // the limit falls in the last block
  const std::string data = pattern(declared, 4);
  XmodemSender s(*port_, {{"big.bin", data, ""}}, true);
  USHORT result;
  {
    // The limit is lifted as soon as the receiver returns, before the checks run.
    const FileSizeLimit full_disk(limit);
    result = receive_file(dir_.path().c_str(), 'Y');
  }
  EXPECT_EQ(result, 1);
  const std::string& out = p_.fake.out;
  // Found at the block that did not fit (block 513, bytes 65537 to 65664).
  EXPECT_NE(out.find("\rBytes received: 65664\r\r\nFile write error: "), std::string::npos);
  EXPECT_NE(out.find(", 50 bytes written\r\n"), std::string::npos);
  EXPECT_EQ(out.find("received: 65636 bytes"), std::string::npos);
  EXPECT_EQ(dir_.read("big.bin.part"), data.substr(0, limit));  // what was written, no zero tail
  EXPECT_NE(out.find("\r\nWhat arrived is in " + dir_.path() + "/big.bin.part\r\n"),
            std::string::npos);
  EXPECT_FALSE(fs::exists(dir_.path("big.bin")));
  // The last ACK belongs to block 512. The block that failed gets the cancel instead, so the
  // sender cannot take it as stored.
  EXPECT_TRUE(ends_with(port_->written, ACK + CANCEL));
}

TEST_F(ReceiverFaults, TheFileIsWholeOnDiskWhenTheEotIsAcknowledged) {
  const std::string data = pattern(3 * 1024, 7);
  int acks = 0;
  std::uintmax_t size_at_last_ack = 0;
  // With 1K blocks, ACKs 1 and 2 bring blocks 2 and 3, ACK 3 brings the EOT, the NAK brings it
  // again, and ACK 4 is the one for the EOT. The data is exactly three blocks long, so there is no
  // fill and sizes can be compared exactly.
  port_->peer = [&](std::string_view b) {
    if (b == "C") port_->send(make_block(1, data.substr(0, 1024), true, true));
    if (b == ACK && ++acks < 3)
      port_->send(make_block(acks + 1, data.substr(acks * 1024), true, true));
    if ((b == ACK && acks == 3) || b == NAK) port_->send(EOT);
    // Measured while the final ACK is being written. The data must be in the part file by then,
    // because a sender that has its ACK will not send anything again. The file still has its .part
    // name here; the rename comes after the ACK.
    if (b == ACK && acks == 4) size_at_last_ack = fs::file_size(dir_.path("w.part"));
  };
  EXPECT_EQ(receive_file(dir_.path("w").c_str(), 'C'), 0);
  EXPECT_EQ(size_at_last_ack, data.size());
  EXPECT_EQ(dir_.read("w"), data);  // then put in place under its name
  EXPECT_FALSE(fs::exists(dir_.path("w.part")));
}

TEST_F(ReceiverFaults, EscStopsAStreamingTransferAtOnceOnALineThatNeverFallsQuiet) {
  // From the start, one block every 20 ms for ten minutes, whatever the receiver answers.
  port_->peer = [&](std::string_view b) {
    if (b != "G") return;
    const unsigned long long now = port_->backend_now();
    // The whole stream is queued at the first 'G': 30000 blocks, 20 ms apart, make 600 seconds. A
    // receiver that waited for a quiet line before it looked at the key would run on for minutes
    // of virtual time.
    for (unsigned i = 1; i <= 30000; ++i)
      port_->send_at(now + 20ull * i, make_block(i, pattern(128, i), true));
  };
  const unsigned long long esc_at = 2000;
  p_.fake.type_key(27, 1, esc_at);
  EXPECT_EQ(receive_file(dir_.path("s").c_str(), 'F'), 1);
  EXPECT_NE(p_.fake.out.find("\rDownload aborted.             \r\n"), std::string::npos);
  // A streaming transfer acknowledges no block, so the blocks that came in before the key left no
  // writes. The exact count also makes the index below valid.
  ASSERT_EQ(port_->writes.size(), 2u);  // 'G', then the cancel before any drain
  EXPECT_EQ(port_->writes[1].bytes, CANCEL);
  EXPECT_LT(port_->writes[1].at, esc_at + 100);
  // After the cancel the receiver may still drain the line, but for no longer than the drain
  // limit; the 500 ms are slack.
  EXPECT_LT(p_.fake.now, esc_at + DRAIN_LIMIT_MS + 500);
}

TEST_F(ReceiverFaults, EveryDrainEndsInBoundedTime) {
  // One byte every 10 ms for 300 seconds, far past the limit.
  for (unsigned i = 1; i <= 30000; ++i) port_->send_at(10ull * i, "~");  // never quiet
  drain_input();
  EXPECT_GE(p_.fake.now, DRAIN_LIMIT_MS);
  EXPECT_LT(p_.fake.now, DRAIN_LIMIT_MS + 200);
  // Input is still waiting, so it was the limit that ended the drain and not the end of the data.
  EXPECT_GT(port_->pending(), 0u);
}

TEST_F(ReceiverFaults, DamagedBlocksOnANoisyStartKeepTheCrc) {
  const std::string data = pattern(300, 5);
  XmodemSender s(*port_, {{"", data, ""}}, false);
  // The first three sends arrive damaged. Each must cost one NAK and no more: a receiver that took
  // them for a sender without CRC and changed to checksums would fail the check of the protocol
  // line.
  s.damaged_sends = 3;
  EXPECT_EQ(receive_file(dir_.path("n").c_str(), 'C'), 0);
  EXPECT_EQ(dir_.read("n").substr(0, data.size()), data);
  EXPECT_NE(p_.fake.out.find("\rCRC protocol in use\r\n"), std::string::npos);
  EXPECT_EQ(count(port_->written, '\x15'), 3u + 1);  // the damaged blocks and the first EOT
}

// 1000 bytes make eight blocks of 128 (seven hold 896). The receiver starts with 'G', gets no
// answer to it, and has to end up acknowledging block by block: eight ACKs and one for the EOT.
TEST_F(ReceiverFaults, AStreamingLetterFallsBackToAcknowledgedChecksumBlocks) {
  const std::string data = pattern(1000, 6);
  XmodemSender s(*port_, {{"", data, ""}}, false);
  s.checksum_only = true;  // a plain XModem sender that ignores 'G'
  s.give_up_after = 40;    // eight blocks, and retries
  EXPECT_EQ(receive_file(dir_.path("g").c_str(), 'F'), 0);
  EXPECT_EQ(dir_.read("g").substr(0, data.size()), data);
  EXPECT_NE(p_.fake.out.find("\rChecksum protocol in use\r\n"), std::string::npos);
  EXPECT_EQ(count(port_->written, '\x06'), 8u + 1);  // each block, and the EOT
}

TEST_F(ReceiverFaults, BatchNamesThroughLinksBelowTheDirectoryAreRefused) {
  // inner is the directory given to the receiver, outside is where the links lead. The four names
  // cover a link as the last part of the path, with and without a file behind it, and a link as a
  // directory on the way, at the first level and below a real directory.
  const fs::path inner = dir_.path("inner"), outside = dir_.path("outside");
  fs::create_directories(inner / "real");
  fs::create_directories(outside);
  dir_.write("outside/victim.txt", "precious");
  fs::create_symlink(outside / "victim.txt", inner / "notes.txt");
  fs::create_symlink(outside / "created.txt", inner / "dangling.txt");
  fs::create_symlink(outside, inner / "linked");
  fs::create_symlink(outside, inner / "real" / "deeper");
  const struct {
    const char* case_name;
    const char* header_name;
  } cases[] = {
      {"final component links to a file outside", "notes.txt"},
      {"final component is a dangling link", "dangling.txt"},
      {"a directory below is a link", "linked/victim.txt"},
      {"a link under a real subdirectory", "real/deeper/victim.txt"},
  };
  {
    const KeepComHandle keep;  // the inner platforms open their own
    for (const auto& c : cases) {
      FakePlatform p;
      FakePort& port = open_fake_com1(p.fake);
      XmodemSender s(port, {{c.header_name, "hostile", ""}}, true);
      EXPECT_EQ(receive_file(inner.c_str(), 'Y'), 1) << c.case_name;
      EXPECT_NE(p.fake.out.find("\r\n\nError Opening file: "), std::string::npos) << c.case_name;
      EXPECT_TRUE(ends_with(port.written, CANCEL)) << c.case_name;
      (void)port_close(com_handle);
    }
  }
  EXPECT_EQ(dir_.read("outside/victim.txt"), "precious");
  // symlink_status does not follow links, so anything at all under this name would be found.
  // Opening dangling.txt for writing in the ordinary way would have created it.
  EXPECT_FALSE(fs::exists(fs::symlink_status(outside / "created.txt")));
  // The directory the user typed may itself be reached through a link.
  fs::create_symlink(inner / "real", dir_.path("typed"));
  // This transfer runs on the fixture's own port, so it has to stand outside the scope that holds
  // the KeepComHandle. Only links below the typed directory are refused, not the directory itself.
  XmodemSender s(*port_, {{"fine.txt", "welcome", ""}}, true);
  EXPECT_EQ(receive_file(dir_.path("typed").c_str(), 'Y'), 2);
  EXPECT_EQ(dir_.read("inner/real/fine.txt"), "welcome");
}

}  // namespace

namespace {

TEST_F(ReceiverFaults, XmodemGServesASenderThatRepeatsABlockForWantOfAnAck) {
  // A plain sender (as sx -k) that starts on the 'G' but then waits for an ACK
  // after each block; it sends the block again on a NAK and takes any other byte
  // (the 'G' of a time-out) as noise, waiting on.
  const std::string data = pattern(3 * 1024, 8);
  // Counts the ACKs and so names what is due: with 0 to 2 it is block acked + 1, from offset acked
  // * 1024, and with 3 it is the EOT. Sending again is the same call with the count unchanged.
  int acked = 0;
  const auto send_current = [&] {
    port_->send(acked < 3 ? make_block(acked + 1, data.substr(acked * 1024, 1024), true, true)
                          : EOT);
  };
  port_->peer = [&](std::string_view b) {
    // written holds everything the receiver has sent so far, so this is true for the very first
    // 'G' alone. Later ones are ignored, and only a NAK can get block 1 repeated.
    if (b == "G" && port_->written == "G") send_current();
    if (b == NAK) send_current();
    // ACKs 1 to 3 each release the next item, the third one the EOT. The fourth answers the EOT
    // and nothing follows it.
    if (b == ACK && ++acked <= 3) send_current();
  };
  EXPECT_EQ(receive_file(dir_.path("g").c_str(), 'F'), 0);
  EXPECT_EQ(dir_.read("g"), data);
  EXPECT_EQ(acked, 4);  // blocks 1 (repeated), 2 and 3, and the EOT
}

TEST_F(ReceiverFaults, AHeaderLengthIsTakenAsItIsAndOnlyANumberInRangeIsChecked) {
  const std::string data = pattern(256, 5);
  // The lengths sit at the edges of the number types. -1 is shown as 4294967295, which is 2^32 -
  // 1, but does not count as a promise to check. 3000000000 is above 2^31 - 1 and must stay whole.
  // 9223372036854775807 is 2^63 - 1, the last value that is checked; one more and the file is
  // taken without a length. Result 2 means taken, 1 means found incomplete.
  const struct {
    const char* case_name;
    const char* length_text;
    USHORT result;
    const char* line;
  } cases[] = {
      {"negative: the file as sent", "-1", 2, "\rFile length:    4294967295\r\n"},
      {"past 2 GiB: no 32-bit cut", "3000000000", 1,
       "\r\nFile incomplete: 256 of 3000000000 bytes received\r\n"},
      {"the largest a file can be", "9223372036854775807", 1,
       "\r\nFile incomplete: 256 of 9223372036854775807 bytes received\r\n"},
      {"past what any file can be: no length", "9223372036854775808", 2,
       "\rFile length too large to be taken: 9223372036854775808; the file is taken as it "
       "comes\r\n"},
      {"far past it: no length either", "99999999999999999999", 2, "\rFile length:    0\r\n"},
  };
  const KeepComHandle keep;  // the inner platforms open their own
  for (const auto& c : cases) {
    FakePlatform p;
    FakePort& port = open_fake_com1(p.fake);
    XmodemSender s(port, {{"len.bin", data, c.length_text}}, true);
    EXPECT_EQ(receive_file(dir_.path().c_str(), 'Y'), c.result) << c.case_name;
    EXPECT_NE(p.fake.out.find(c.line), std::string::npos) << c.case_name << "\n" << p.fake.out;
    // The success message must appear exactly when the result is 2, so neither can say something
    // the other denies.
    EXPECT_EQ(p.fake.out.find("received successfully") != std::string::npos, c.result == 2)
        << c.case_name;
    if (c.result == 2) {
      EXPECT_EQ(dir_.read("len.bin"), data) << c.case_name;
    }
    // A case leaves one file or the other, and fs::remove does not mind a missing one. A part file
    // left here would make the next case use another part name.
    fs::remove(dir_.path("len.bin"));
    fs::remove(dir_.path("len.bin.part"));
    (void)port_close(com_handle);
  }
}

TEST_F(ReceiverFaults, ABatchFileThatFailsLeavesTheOldOneAndOneThatArrivesReplacesIt) {
  dir_.write("keep.txt", "the old content");
  // Owner only, so that the check at the end can tell permissions carried over to the new file
  // from default ones.
  fs::permissions(dir_.path("keep.txt"), fs::perms::owner_read | fs::perms::owner_write);
  {
    XmodemSender s(*port_, {{"keep.txt", pattern(4000, 1), ""}}, true);
    // Two blocks of 128 bytes arrive, which are the 256 bytes expected in the part file below.
    s.give_up_after = 2;  // then falls silent
    EXPECT_EQ(receive_file(dir_.path().c_str(), 'Y'), 1);
  }
  EXPECT_EQ(dir_.read("keep.txt"), "the old content");
  EXPECT_EQ(dir_.read("keep.txt.part"), pattern(4000, 1).substr(0, 256));
  EXPECT_NE(p_.fake.out.find("\r\n" + dir_.path() + "/keep.txt is as it was; what arrived is in " +
                             dir_.path() + "/keep.txt.part\r\n"),
            std::string::npos);
  {
    const KeepComHandle keep;  // the inner platform opens its own
    FakePlatform p;
    FakePort& port = open_fake_com1(p.fake);
    XmodemSender s(port, {{"keep.txt", "the new content", ""}}, true);
    EXPECT_EQ(receive_file(dir_.path().c_str(), 'Y'), 2);
    (void)port_close(com_handle);
  }
  EXPECT_EQ(dir_.read("keep.txt"), "the new content");
  // The failed one's part file stays as it was; the new one was made beside it.
  EXPECT_EQ(dir_.read("keep.txt.part"), pattern(4000, 1).substr(0, 256));
  // The second transfer found keep.txt.part taken and used the next free name. Once that file has
  // been moved to keep.txt, nothing may remain under the numbered name.
  EXPECT_FALSE(fs::exists(dir_.path("keep.txt.part.1")));
  EXPECT_EQ(fs::status(dir_.path("keep.txt")).permissions(),
            fs::perms::owner_read | fs::perms::owner_write);
}

TEST_F(ReceiverFaults, ADeviceThatIsNotATerminalIsAReceiveTarget) {
  XmodemSender s(*port_, {{"", pattern(1000, 2), ""}}, false);
  // The target has to stay a device, so it cannot be replaced by a finished part file as an
  // ordinary file is. It is accepted without a batch and ends with 0.
  EXPECT_EQ(receive_file("/dev/null", 'C'), 0);
  EXPECT_NE(p_.fake.out.find("\r/dev/null received successfully."), std::string::npos);
}

TEST_F(ReceiverFaults, TargetsThatMustNotBeReplacedAreRefusedBeforeTheLineIsTouched) {
  dir_.write("readonly.txt", "kept");
  fs::permissions(dir_.path("readonly.txt"), fs::perms::owner_read);
  fs::create_directory(dir_.path("adir"));
  // No sender is set up, because the refusal has to come before the start character; the empty
  // transcript below shows that none was written.
  for (const std::string name : {"readonly.txt", "adir"}) {
    EXPECT_EQ(receive_file(dir_.path(name).c_str(), 'C'), 1) << name;
    EXPECT_FALSE(fs::exists(dir_.path(name + ".part"))) << name;
  }
  EXPECT_EQ(port_->written, "");
  EXPECT_EQ(dir_.read("readonly.txt"), "kept");
}

TEST_F(ReceiverFaults, AWritableFileInADirectoryTheUserMayNotWriteIsWrittenInPlace) {
  fs::create_directory(dir_.path("locked"));
  dir_.write("locked/w.txt", "old");
  // Anyone may write the file (0666), but nobody may create or rename entries in its directory
  // (0555). Group and others are included because the receiver below runs without the test's own
  // rights.
  fs::permissions(
      dir_.path("locked/w.txt"),
      fs::perms::all & ~(fs::perms::owner_exec | fs::perms::group_exec | fs::perms::others_exec));
  fs::permissions(dir_.path("locked"), fs::perms::owner_read | fs::perms::owner_exec |
                                           fs::perms::group_read | fs::perms::group_exec |
                                           fs::perms::others_read | fs::perms::others_exec);
  const std::string data = pattern(300, 9);
  // The run has to be unprivileged, since root could write to the directory in spite of its mode.
  // Only the result comes back, as text, and the files are checked out here.
  const std::string shown = run_as_unprivileged([&] {
    FakePlatform p;
    FakePort& port = open_fake_com1(p.fake);
    XmodemSender s(port, {{"", data, ""}}, false);
    const USHORT r = receive_file(dir_.path("locked/w.txt").c_str(), 'C');
    return std::to_string(r);
  });
  // Write permission is given back so that the directory's contents can be removed again.
  fs::permissions(dir_.path("locked"), fs::perms::owner_all);
  EXPECT_EQ(shown, "0");
  EXPECT_EQ(dir_.read("locked/w.txt").substr(0, data.size()), data);
  EXPECT_FALSE(fs::exists(dir_.path("locked/w.txt.part")));
}

}  // namespace

namespace {

// What stands under NAME.part already is the user's, or a trap: the part file is
// made new under the first free name, and nothing there is written or followed.
TEST_F(ReceiverFaults, APartNameThatIsTakenIsLeftAloneAndTheNextFreeOneUsed) {
  const fs::path outside = dir_.path("outside");
  fs::create_directory(outside);
  dir_.write("outside/victim.txt", "precious");
  const struct {
    const char* case_name;
    // Called anew in each round, since the directory is emptied before it.
    std::function<void(const fs::path&)> take;  // puts something at the given NAME.part
  } cases[] = {
      {"a file of the user's",
       [&](const fs::path& p) { dir_.write(fs::relative(p, dir_.path()), "mine"); }},
      {"a link to a file outside",
       [&](const fs::path& p) { fs::create_symlink(outside / "victim.txt", p); }},
      {"a dangling link", [&](const fs::path& p) { fs::create_symlink(outside / "made.txt", p); }},
  };
  const std::string data = pattern(300, 3);
  const KeepComHandle keep;  // the inner platforms open their own
  for (const auto& c : cases) {
    for (UCHAR letter : {'C', 'Y'}) {
      for (bool whole : {true, false}) {
        SCOPED_TRACE(std::string(c.case_name) + ", " + static_cast<char>(letter) +
                     (whole ? ", whole" : ", failed"));
        const fs::path in = dir_.path("in");
        // Each of the twelve rounds (three occupants, two letters, whole or failed) starts with an
        // empty directory, so part.1 is free and no earlier t.bin is there.
        fs::remove_all(in);
        fs::create_directory(in);
        const fs::path part = in / "t.bin.part";
        c.take(part);
        // Taken without following links: for the two link cases the type must still be a link
        // afterwards, not whatever it points to.
        const fs::file_status before = fs::symlink_status(part);
        FakePlatform p;
        FakePort& port = open_fake_com1(p.fake);
        XmodemSender s(port, {{"t.bin", data, ""}}, letter == 'Y');
        // One block arrives and then nothing, so the numbered part file must hold exactly the
        // first 128 bytes.
        if (!whole) s.give_up_after = 1;
        // 'Y' gets the directory and takes the name from the header, 'C' gets the full path. Both
        // lead to in/t.bin and therefore to the same part name.
        const std::string target = letter == 'Y' ? in.string() : (in / "t.bin").string();
        const USHORT r = receive_file(target.c_str(), letter);
        EXPECT_EQ(r, whole ? (letter == 'Y' ? 2 : 0) : 1) << p.fake.out;
        // What stood there is as it was.
        EXPECT_EQ(fs::symlink_status(part).type(), before.type());
        if (before.type() == fs::file_type::regular) {
          EXPECT_EQ(dir_.read("in/t.bin.part"), "mine");
        }
        EXPECT_EQ(dir_.read("outside/victim.txt"), "precious");
        EXPECT_FALSE(fs::exists(fs::symlink_status(outside / "made.txt")));
        // On success part.1 has become t.bin and is gone; on failure it stays, and the message
        // must give the numbered name, since t.bin.part is not what was received.
        if (whole) {
          EXPECT_EQ(dir_.read("in/t.bin").substr(0, data.size()), data);
          EXPECT_FALSE(fs::exists(in / "t.bin.part.1"));
        } else {
          EXPECT_EQ(dir_.read("in/t.bin.part.1"), data.substr(0, 128));
          EXPECT_NE(
              p.fake.out.find("\r\nWhat arrived is in " + (in / "t.bin.part.1").string() + "\r\n"),
              std::string::npos);
        }
        (void)port_close(com_handle);
      }
    }
  }
}

// A YModem sender's name and length field reach Larkpin's lines with their
// control characters made visible, never through the terminal's parser.
TEST_F(ReceiverFaults, TheSendersNameIsShownWithControlsVisible) {
  // The second name is written as two literals because a hex escape takes in every hex digit after
  // it, and the 2 would become part of \x9b. Its expected text has a small j: the name in the
  // "received" line is in lower case, while the header line in the first case shows it as sent.
  const struct {
    const char* name;
    std::string header_name;
    std::string length_text;
    const char* shown;
  } cases[] = {
      {"escape in the name", "e\x1b[6n\x1b[2J.bin", "", "Filename header: e\\x1B[6n\\x1B[2J.bin"},
      {"8-bit CSI in the name",
       "c\x9b"
       "2J.bin",
       "", "c\\x9B2j.bin received"},
      {"escape in the length", "l.bin", "99999999999999999999\x1b[c", "\\x1B[c"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    TempDir dir;
    XmodemSender s(*port_, {{c.header_name, "data", c.length_text}}, true);
    // The cases share the fixture's platform, so its output is cleared; otherwise text from an
    // earlier case could satisfy the search.
    p_.fake.out.clear();
    receive_file(dir.path().c_str(), 'Y');
    EXPECT_NE(p_.fake.out.find(c.shown), std::string::npos) << p_.fake.out;
    // Both bytes can start a terminal control sequence, ESC in the 7-bit form and 0x9B in the
    // 8-bit one. Neither may appear raw anywhere in the output, not only in the line searched for
    // above.
    for (const char ctl : {'\x1b', '\x9b'}) EXPECT_EQ(p_.fake.out.find(ctl), std::string::npos);
  }
}

}  // namespace
