// One table of read and write timing cases, run against the fake device on the
// virtual clock and against a real pseudo-terminal, so the fake cannot drift from
// what a real device does.
#include <gtest/gtest.h>

#include <chrono>
#include <memory>
#include <string>
#include <thread>

#include "platform/dos_port.hpp"
#include "platform/fake/fake_backend.hpp"
#include "platform/testing/pty_pair.hpp"

namespace {

// The far end of a port and a clock to time the program's calls with.
class Line {
 public:
  // Tests own a line through unique_ptr<Line>, so the destructor must be virtual for PtyLine to
  // join its thread.
  virtual ~Line() = default;
  virtual HFILE open() = 0;
  virtual void send(const std::string& bytes) = 0;
  // Returns at once; the bytes arrive ms milliseconds after the call, while the program is already
  // blocked in its read.
  virtual void send_after(long ms, const std::string& bytes) = 0;
  virtual void stop_reading() = 0;  // the far end takes nothing more
  // Milliseconds from an arbitrary start, so only differences between two calls mean anything.
  virtual long long now() = 0;
  virtual bool virtual_time() const = 0;
};

// port_ is set by open(), so open() must come before any call that sends or holds output.
class FakeLine : public Line {
 public:
  HFILE open() override {
    port_ = &platform_.fake.add_port("COM1");
    HFILE h = 0;
    USHORT action = 0;
    EXPECT_EQ(NO_ERROR, DosOpen("COM1", &h, &action, 0, 0, 0x0001, 0x0012, 0));
    return h;
  }
  void send(const std::string& b) override { port_->send(b); }
  void send_after(long ms, const std::string& b) override {
    // The fake takes an absolute time on its own clock, so the delay is added to now: at 500, a
    // delay of 100 arrives at 600.
    port_->send_at(platform_.fake.now + static_cast<unsigned long long>(ms), b);
  }
  void stop_reading() override { port_->hold_output = true; }
  long long now() override { return static_cast<long long>(platform_.fake.now); }
  bool virtual_time() const override { return true; }

 private:
  FakePlatform platform_;
  FakePort* port_ = nullptr;
};

class PtyLine : public Line {
 public:
  ~PtyLine() override {
    // The thread uses pty_ through this, so it must finish before the members are destroyed.
    // Destroying a std::thread that is still joinable would also end the program.
    if (sender_.joinable()) sender_.join();
  }
  HFILE open() override {
    HFILE h = 0;
    USHORT action = 0;
    EXPECT_EQ(NO_ERROR, DosOpen(pty_.port_name().c_str(), &h, &action, 0, 0, 0x0001, 0x0012, 0));
    return h;
  }
  void send(const std::string& b) override { pty_.send(b); }
  void send_after(long ms, const std::string& b) override {
    // Assigning over a joinable thread ends the program, so send_after may be called once per
    // line.
    sender_ = std::thread([this, ms, b] {
      std::this_thread::sleep_for(std::chrono::milliseconds(ms));
      pty_.send(b);
    });
  }
  void stop_reading() override {}  // the test never reads the master
  long long now() override {
    return std::chrono::duration_cast<std::chrono::milliseconds>(
               std::chrono::steady_clock::now().time_since_epoch())
        .count();
  }
  bool virtual_time() const override { return false; }

 private:
  PtyPair pty_;
  std::thread sender_;
};

// Time-outs are in hundredths of a second. The structure takes the write time-out first, the
// reverse of the parameter order here.
void set_dcb(HFILE h, USHORT read_timeout, UCHAR mode, USHORT write_timeout = 10) {
  DCBINFO dcb = {write_timeout, read_timeout, 0x01, 0x40, mode, 0, 0, 0x11, 0x13};
  ASSERT_EQ(NO_ERROR, DosDevIOCtl(nullptr, &dcb, ASYNC_SETDCBINFO, IOCTL_ASYNC, h));
}

// The units differ: read_timeout is in hundredths of a second and the other times in milliseconds,
// so 20 gives a min_ms of 200.
struct ReadCase {
  const char* name;
  UCHAR mode;
  USHORT read_timeout;  // hundredths
  const char* before;   // already arrived when the read starts
  long later_ms;        // then this arrives after later_ms (-1: nothing)
  const char* later;
  USHORT count;
  const char* expect;   // what the read returns
  long min_ms, max_ms;  // how long it takes (real margins are wide)
};

// Rows with a time-out of 100 (1000 ms) have a max_ms of 800 or 900, which proves that the read
// ended before its time-out. Rows that must sit out the silence use 20 and a min_ms of 200.
const ReadCase READ_CASES[] = {
    {"silent_wait_for_something", 0x04, 20, "", -1, "", 16, "", 200, 1500},
    {"busy_wait_for_something", 0x04, 100, "abc", -1, "", 16, "abc", 0, 800},
    {"wait_for_something_takes_first_arrival", 0x04, 100, "", 100, "xyz", 16, "xyz", 100, 900},
    {"wait_for_something_caps_at_count", 0x04, 100, "abcdef", -1, "", 4, "abcd", 0, 800},
    {"normal_waits_for_whole_count", 0x02, 100, "ab", 100, "cd", 4, "abcd", 100, 900},
    {"normal_returns_part_after_silence", 0x02, 20, "ab", -1, "", 4, "ab", 200, 1500},
    {"normal_silent_line", 0x02, 20, "", -1, "", 1, "", 200, 1500},
    {"nowait_returns_at_once", 0x06, 100, "", -1, "", 4, "", 0, 800},
};

class PortTiming : public ::testing::TestWithParam<bool> {
 protected:
  // Each case gets a new line, so bytes left unread, such as the "ef" of "abcdef" read with a
  // count of 4, cannot leak into the next.
  std::unique_ptr<Line> make() {
    if (GetParam()) return std::make_unique<FakeLine>();
    return std::make_unique<PtyLine>();
  }
};

TEST_P(PortTiming, ReadModesAndTimeouts) {
  for (const ReadCase& c : READ_CASES) {
    SCOPED_TRACE(c.name);
    auto line = make();
    const HFILE h = line->open();
    set_dcb(h, c.read_timeout, c.mode);
    if (*c.before) line->send(c.before);
    // On a real pty the bytes need a moment to cross to the slave side; without it the read could
    // start on an empty queue.
    if (!line->virtual_time() && *c.before)
      std::this_thread::sleep_for(std::chrono::milliseconds(50));
    if (c.later_ms >= 0) line->send_after(c.later_ms, c.later);
    char buf[64] = {};
    USHORT got = 0;
    const long long start = line->now();
    EXPECT_EQ(NO_ERROR, DosRead(h, buf, c.count, &got));
    const long long took = line->now() - start;
    EXPECT_EQ(std::string(c.expect), std::string(buf, got));
    // The delayed sender starts just before the clock is read, so a real wait can measure slightly
    // short; 20 ms is allowed for that. Virtual time is exact.
    EXPECT_GE(took, line->virtual_time() ? c.min_ms : c.min_ms - 20);
    EXPECT_LE(took, c.max_ms);
    DosClose(h);
  }
}

TEST_P(PortTiming, WriteTimesOutWhenTheFarEndTakesNothing) {
  auto line = make();
  const HFILE h = line->open();
  set_dcb(h, 10, 0x04, 10);
  line->stop_reading();
  static char block[4096];
  USHORT written = 0;
  long long took = 0;
  // The bound allows 1000 blocks of 4096 bytes, about 4 MB, and stops a device that never fills
  // from looping forever. took keeps the time of the last call, the one that wrote nothing.
  for (int i = 0; i < 1000; ++i) {  // fill whatever buffers the device has
    const long long start = line->now();
    DosWrite(h, block, sizeof block, &written);
    took = line->now() - start;
    if (written == 0) break;
  }
  EXPECT_EQ(0, written);
  // The write time-out is 10 hundredths, or 100 ms, less a 20 ms margin.
  EXPECT_GE(took, 80);
  UCHAR status = 0;
  EXPECT_EQ(NO_ERROR, DosDevIOCtl(&status, nullptr, ASYNC_GETCOMMSTATUS, IOCTL_ASYNC, h));
  EXPECT_EQ(COMSTATUS_TX_QUEUE_FULL, status & COMSTATUS_TX_QUEUE_FULL);
  DosClose(h);
}

// The parameter picks the line in make(): true is the fake, false the pty. The lambda puts that in
// the test name.
INSTANTIATE_TEST_SUITE_P(FakeAndPty, PortTiming, ::testing::Values(true, false),
                         [](const auto& info) { return info.param ? "Fake" : "Pty"; });

}  // namespace
