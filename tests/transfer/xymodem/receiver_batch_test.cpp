// A YModem batch from one file to the next: the start character after each
// header, what the sender sends before it is asked, and a batch whose closing
// header never comes.
#include <gtest/gtest.h>

#include <filesystem>
#include <string>

#include "line/shared_state.hpp"
#include "platform/fake/fake_backend.hpp"
#include "tests/support/fake_com.hpp"
#include "tests/support/temp_dir.hpp"
#include "tests/support/transfer_data.hpp"
#include "tests/support/xmodem_sender.hpp"
#include "transfer/xymodem/receiver.hpp"

namespace {

using BatchEnd = XmodemSender::BatchEnd;

const std::string NO_CLOSING_HEADER =
    "\r\nNo closing header came from the sender: every file it sent arrived whole\r\n";

TEST(ReceiverBatch, EveryWayABatchEndsAfterItsLastFileIsReceived) {
  const struct {
    const char* case_name;
    BatchEnd end;
    unsigned long long most_ms;  // the whole batch, on the virtual clock
  } cases[] = {
      {"the empty header when asked", BatchEnd::on_start, 1000},
      {"the empty header at once after the last ACK", BatchEnd::at_once, 1000},
      {"the last EOT again (its ACK missed), then the empty header", BatchEnd::eot_again, 1000},
      {"the empty header lost, the line quiet", BatchEnd::silent, 7000},
      {"the empty header lost, the line gone", BatchEnd::hang_up, 4000},
  };
  const std::string one = random_bytes(3000, 1), two = random_bytes(200, 2);
  const KeepComHandle keep;
  for (const auto& c : cases) {
    for (UCHAR letter : {'Y', 'G'}) {
      SCOPED_TRACE(std::string(c.case_name) + ", " + static_cast<char>(letter));
      TempDir dir;
      FakePlatform p;
      FakePort& port = open_fake_com1(p.fake);
      XmodemSender s(port, {{"one.bin", one, ""}, {"two.bin", two, ""}}, true);
      s.streaming = letter == 'G';
      s.batch_end = c.end;
      int calls = 0;
      EXPECT_EQ(receive_whole_batch(dir.path().c_str(), letter, &calls), 0) << p.fake.out;
      EXPECT_EQ(calls, 3);
      EXPECT_EQ(dir.read("one.bin"), one);
      EXPECT_EQ(dir.read("two.bin"), two);
      // Each header is followed at once by the start character its sender waits
      // for, so no header costs a time-out.
      EXPECT_LT(p.fake.now, c.most_ms);
      if (letter == 'Y') {
        EXPECT_EQ(port.written.substr(0, 3),
                  "C\x06"
                  "C");
      }
      const bool header_came =
          c.end == BatchEnd::on_start || c.end == BatchEnd::at_once || c.end == BatchEnd::eot_again;
      EXPECT_EQ(p.fake.out.find("\rEnd of Batch\r\n") != std::string::npos, header_came);
      EXPECT_EQ(p.fake.out.find(NO_CLOSING_HEADER) != std::string::npos, !header_came);
      EXPECT_NE(p.fake.out.find("\rBatch received successfully         \r\n"), std::string::npos);
      (void)port_close(com_handle);
    }
  }
}

// Only the call after a file that arrived whole takes a quiet line as the end: a
// batch whose sender never sends anything fails.
TEST(ReceiverBatch, ASilentLineBeforeAnyFileIsNoBatch) {
  TempDir dir;
  FakePlatform p;
  open_fake_com1(p.fake);
  int calls = 0;
  EXPECT_EQ(receive_whole_batch(dir.path().c_str(), 'Y', &calls), 1);
  EXPECT_EQ(p.fake.out.find(NO_CLOSING_HEADER), std::string::npos);
  EXPECT_NE(p.fake.out.find("\rError: timed out or too many errors  \r\n"), std::string::npos);
  (void)port_close(com_handle);
}

}  // namespace
