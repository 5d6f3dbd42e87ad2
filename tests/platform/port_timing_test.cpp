// One table of read and write timing cases, run against the fake device on the
// virtual clock and against a real pseudo-terminal, so the fake cannot drift from
// what a real device does.
#include <gtest/gtest.h>

#include <chrono>
#include <memory>
#include <string>
#include <thread>

#include "platform/fake/fake_backend.hpp"
#include "platform/testing/pty_pair.hpp"
#include "tests/support/fake_com.hpp"

namespace {

// The far end of a port and a clock to time the program's calls with.
class Line {
 public:
  // Tests own a Line through a base pointer, so this must be virtual for PtyLine's destructor to
  // run and join its thread.
  virtual ~Line() = default;
  virtual PortHandle open() = 0;
  virtual void send(const std::string& bytes) = 0;
  virtual void send_after(long ms, const std::string& bytes) = 0;
  virtual void stop_reading() = 0;  // the far end takes nothing more
  virtual long long now() = 0;
  // Tells the tests whether timing is exact or needs slack for a real clock.
  virtual bool virtual_time() const = 0;
};

class FakeLine : public Line {
 public:
  // Must come before the sends and stop_reading(), which use port_, null until the port is added
  // here.
  PortHandle open() override {
    port_ = &platform_.fake.add_port("COM1");
    PortHandle h = PortHandle::NONE;
    EXPECT_FALSE(open_port_as("COM1", &h));
    return h;
  }
  void send(const std::string& b) override { port_->send(b); }
  void send_after(long ms, const std::string& b) override {
    // send_at takes a point on the virtual clock, not a delay: with the clock at 40 and ms at 100
    // the bytes are due at 140.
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
    // Destroying a thread that is still joinable ends the program. The join also comes before pty_
    // is destroyed, which the thread may still be writing to.
    if (sender_.joinable()) sender_.join();
  }
  PortHandle open() override {
    PortHandle h = PortHandle::NONE;
    EXPECT_FALSE(open_port_as(pty_.port_name().c_str(), &h));
    return h;
  }
  void send(const std::string& b) override { pty_.send(b); }
  void send_after(long ms, const std::string& b) override {
    // The bytes are captured by value because the caller's string may be gone when the thread
    // wakes. Call this once per line: assigning over a running thread would end the program.
    sender_ = std::thread([this, ms, b] {
      std::this_thread::sleep_for(std::chrono::milliseconds(ms));
      pty_.send(b);
    });
  }
  void stop_reading() override {}  // the test never reads the master
  long long now() override {
    // The steady clock is not moved by changes to the system time; only differences between two
    // readings mean anything.
    return std::chrono::duration_cast<std::chrono::milliseconds>(
               std::chrono::steady_clock::now().time_since_epoch())
        .count();
  }
  bool virtual_time() const override { return false; }

 private:
  PtyPair pty_;
  std::thread sender_;
};

void set_timing(PortHandle h, Millis read_timeout, ReadMode mode,
                Millis write_timeout = Millis{100}) {
  // A failed ASSERT leaves only this helper, and the calling test carries on.
  ASSERT_FALSE(port_set_timing(h, ::PortTiming{write_timeout, read_timeout, mode}));
}

struct ReadCase {
  const char* name;
  ReadMode mode;
  Millis read_timeout;
  const char* before;  // already arrived when the read starts
  long later_ms;       // then this arrives after later_ms (-1: nothing)
  const char* later;
  USHORT count;
  const char* expect;   // what the read returns
  long min_ms, max_ms;  // how long it takes (real margins are wide)
};

// ANY ends at the first arrival: with "xyz" due at 100 ms the read is over long before its 1000 ms
// timeout. ALL_UNTIL_QUIET goes on until the count is full, so "ab" and a later "cd" return
// together at 100 ms, while "ab" alone returns after 200 ms of silence.
const ReadCase READ_CASES[] = {
    {"silent_wait_for_something", ReadMode::ANY, Millis{200}, "", -1, "", 16, "", 200, 1500},
    {"busy_wait_for_something", ReadMode::ANY, Millis{1000}, "abc", -1, "", 16, "abc", 0, 800},
    {"wait_for_something_takes_first_arrival", ReadMode::ANY, Millis{1000}, "", 100, "xyz", 16,
     "xyz", 100, 900},
    {"wait_for_something_caps_at_count", ReadMode::ANY, Millis{1000}, "abcdef", -1, "", 4, "abcd",
     0, 800},
    {"normal_waits_for_whole_count", ReadMode::ALL_UNTIL_QUIET, Millis{1000}, "ab", 100, "cd", 4,
     "abcd", 100, 900},
    {"normal_returns_part_after_silence", ReadMode::ALL_UNTIL_QUIET, Millis{200}, "ab", -1, "", 4,
     "ab", 200, 1500},
    {"normal_silent_line", ReadMode::ALL_UNTIL_QUIET, Millis{200}, "", -1, "", 1, "", 200, 1500},
    {"nowait_returns_at_once", ReadMode::NO_WAIT, Millis{1000}, "", -1, "", 4, "", 0, 800},
};

class PortTiming : public ::testing::TestWithParam<bool> {
 protected:
  std::unique_ptr<Line> make() {
    if (GetParam()) return std::make_unique<FakeLine>();
    return std::make_unique<PtyLine>();
  }
};

TEST_P(PortTiming, ReadModesAndTimeouts) {
  for (const ReadCase& c : READ_CASES) {
    SCOPED_TRACE(c.name);
    // A fresh line for each case, so nothing is left over: wait_for_something_caps_at_count reads
    // 4 of 6 bytes and leaves "ef" behind.
    auto line = make();
    const PortHandle h = line->open();
    set_timing(h, c.read_timeout, c.mode);
    if (*c.before) line->send(c.before);
    // Gives a real terminal time to deliver the bytes, so that they count as already arrived when
    // the read starts.
    if (!line->virtual_time() && *c.before)
      std::this_thread::sleep_for(std::chrono::milliseconds(50));
    if (c.later_ms >= 0) line->send_after(c.later_ms, c.later);
    char buf[64] = {};
    const long long start = line->now();
    const IoResult got = read_chars(h, buf, c.count);
    EXPECT_FALSE(got.error);
    const long long took = line->now() - start;
    EXPECT_EQ(std::string(c.expect), std::string(buf, got.count));
    // On a real line the sender's delay begins a little before start is taken, so a 100 ms arrival
    // may measure slightly less; 80 ms is still accepted. Virtual time gets no such slack.
    EXPECT_GE(took, line->virtual_time() ? c.min_ms : c.min_ms - 20);
    EXPECT_LE(took, c.max_ms);
    (void)port_close(h);
  }
}

TEST_P(PortTiming, WriteTimesOutWhenTheFarEndTakesNothing) {
  auto line = make();
  const PortHandle h = line->open();
  set_timing(h, Millis{100}, ReadMode::ANY, Millis{100});
  line->stop_reading();
  static std::uint8_t block[4096];
  std::size_t written = 0;
  long long took = 0;
  // Early writes succeed while buffers fill, and the loop ends at the first that moves nothing.
  // took is then the time of that write alone. The limit of 1000 blocks, about 4 MB, keeps a
  // device that never fills from looping for ever.
  for (int i = 0; i < 1000; ++i) {  // fill whatever buffers the device has
    const long long start = line->now();
    written = port_write(h, block).count;
    took = line->now() - start;
    if (written == 0) break;
  }
  EXPECT_EQ(0u, written);
  // The write timeout of 100 ms, less 20 ms of slack.
  EXPECT_GE(took, 80);
  const PortResult<PortStatus> status = port_status(h);
  EXPECT_FALSE(status.error);
  EXPECT_TRUE(status.value.queue_full);
  (void)port_close(h);
}

INSTANTIATE_TEST_SUITE_P(FakeAndPty, PortTiming, ::testing::Values(true, false),
                         [](const auto& info) { return info.param ? "Fake" : "Pty"; });

}  // namespace
