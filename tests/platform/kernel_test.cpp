// Threads, events, mutexes and stop requests on the real clock and the virtual one.
#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <thread>
#include <vector>

#include "platform/clock.hpp"
#include "platform/console.hpp"
#include "platform/fake/fake_backend.hpp"
#include "platform/keyboard.hpp"
#include "platform/sync.hpp"
#include "platform/testing/pty_pair.hpp"
#include "platform/thread.hpp"
#include "tests/support/fake_com.hpp"

namespace {

using namespace std::chrono;

// The steady clock never steps back, so differences stay valid if the system time is changed.
long long now_ms() {
  return duration_cast<milliseconds>(steady_clock::now().time_since_epoch()).count();
}

FairMutex lock_mutex;
std::atomic<long> hammer_rounds{0};
std::atomic<bool> hammer_stop{false};

void hammer() {
  // Unlocks and locks back to back, as the receive loop does.
  while (!hammer_stop) {
    lock_mutex.lock();
    ++hammer_rounds;
    lock_mutex.unlock();
  }
  for (;;) sleep_for(Millis(1000));
}

TEST(Mutexes, AWaitingLockIsNotStarvedByAnUnlockLockLoop) {
  Thread t;
  ASSERT_FALSE(t.start(hammer));
  while (hammer_rounds < 1000) std::this_thread::yield();
  long long worst = 0;
  for (int i = 0; i < 500; ++i) {
    const long long start = now_ms();
    lock_mutex.lock();
    worst = std::max(worst, now_ms() - start);
    const long before = hammer_rounds;
    std::this_thread::sleep_for(microseconds(50));
    EXPECT_EQ(before, hammer_rounds.load());  // we own it: the other thread is held
    lock_mutex.unlock();
  }
  EXPECT_LT(worst, 900);  // well within one read time-out, with room for a loaded machine
  hammer_stop = true;
  t.stop();
}

// Set, clear and a wait on a clear event take no lock: under contention a
// mutex still has one owner at a time, and a clear always ends a wait that
// began before it.
TEST(Mutexes, LockFreeClearsKeepOneOwnerAndLoseNoWaiter) {
  static FairMutex owned;
  static Event flag;
  constexpr int THREADS = 4, ROUNDS = 20000;
  std::atomic<int> inside{0}, overlaps{0};
  long counted = 0;  // changed only by the owner
  std::vector<std::thread> requesters;
  requesters.reserve(THREADS);
  for (int t = 0; t < THREADS; ++t) {
    requesters.emplace_back([&] {
      for (int i = 0; i < ROUNDS; ++i) {
        std::lock_guard<FairMutex> g(owned);
        if (++inside != 1) ++overlaps;
        ++counted;
        --inside;
      }
    });
  }
  for (auto& r : requesters) r.join();
  EXPECT_EQ(overlaps.load(), 0);
  EXPECT_EQ(counted, long{THREADS} * ROUNDS);
  EXPECT_FALSE(owned.is_locked());

  std::atomic<bool> stop{false};
  std::thread clearer([&] {
    while (!stop) {
      if (flag.is_set()) flag.clear();
    }
  });
  int timeouts = 0;
  for (int i = 0; i < ROUNDS; ++i) {
    flag.set();
    timeouts += !flag.wait_clear(Millis(5000));
  }
  stop = true;
  clearer.join();
  EXPECT_EQ(timeouts, 0);
}

TEST(Events, WaitAndTimeouts) {
  static Event ev;
  static FairMutex m;
  EXPECT_TRUE(ev.wait_clear(Millis(0)));  // clear: no wait
  ev.set();
  const long long start = now_ms();
  EXPECT_FALSE(ev.wait_clear(Millis(100)));
  EXPECT_GE(now_ms() - start, 90);
  m.lock();
  EXPECT_FALSE(m.try_lock_for(Millis(50)));
  EXPECT_FALSE(m.try_lock());
  std::thread clearer([] {
    std::this_thread::sleep_for(milliseconds(50));
    ev.clear();
    m.unlock();
  });
  EXPECT_TRUE(ev.wait_clear());
  EXPECT_TRUE(m.try_lock_for(Millis(5000)));
  clearer.join();
  EXPECT_FALSE(ev.is_set());
  m.unlock();
}

TEST(Events, TimedWaitsRunOnTheVirtualClock) {
  FakePlatform p;
  static Event ev;
  static FairMutex m;
  ev.set();
  EXPECT_FALSE(ev.wait_clear(Millis(24000)));
  EXPECT_EQ(24000u, p.fake.now);
  m.lock();
  EXPECT_FALSE(m.try_lock_for(Millis(1000)));
  EXPECT_EQ(25000u, p.fake.now);
  m.unlock();
  sleep_for(Millis(500));
  beep(880, Millis(100));
  EXPECT_EQ(25600u, p.fake.now);
  EXPECT_EQ(TimePoint(Millis(25600)), PlatformClock::now());
  ASSERT_EQ(1u, p.fake.beeps.size());
  EXPECT_EQ(880, p.fake.beeps[0].freq);
  ev.clear();
}

PortHandle blocked_port = PortHandle::NONE;
std::atomic<int> after_read{0};
std::atomic<int> after_key{0};
std::atomic<int> after_wait{0};
std::atomic<int> waiting{0};
Event never_cleared;

void reader() {
  std::uint8_t buf[8];
  ++waiting;
  (void)port_read(blocked_port, buf);
  ++after_read;  // must never run once stopped
  for (;;) sleep_for(Millis(1000));
}

void key_reader() {
  ++waiting;
  (void)read_key(KeyWait::wait);
  ++after_key;
  for (;;) sleep_for(Millis(1000));
}

void event_waiter() {
  never_cleared.set();
  ++waiting;
  (void)never_cleared.wait_clear();
  ++after_wait;
}

FairMutex held_by_the_test;
std::atomic<int> after_lock{0};

void lock_waiter() {
  ++waiting;
  held_by_the_test.lock();
  ++after_lock;
  held_by_the_test.unlock();
}

TEST(Threads, AStopEndsThreadsBlockedInReadsKeyWaitsAndEvents) {
  PtyPair pty;
  PortHandle h = PortHandle::NONE;
  ASSERT_FALSE(open_port_as(pty.port_name().c_str(), &h));
  // A 30 s read time-out.
  ASSERT_FALSE(port_set_timing(h, {Millis{1000}, Millis{30000}, ReadMode::ANY}));
  blocked_port = h;
  held_by_the_test.lock();
  Thread r, k, e, m;
  ASSERT_FALSE(r.start(reader));
  ASSERT_FALSE(k.start(key_reader));
  ASSERT_FALSE(e.start(event_waiter));
  ASSERT_FALSE(m.start(lock_waiter));
  while (waiting < 4) std::this_thread::yield();
  std::this_thread::sleep_for(milliseconds(100));
  const long long start = now_ms();
  k.stop();
  r.stop();
  e.stop();
  m.stop();
  EXPECT_LT(now_ms() - start, 500);
  // The stopped waiter did not take the mutex on its way out: it is still ours,
  // and free once we let it go.
  EXPECT_TRUE(held_by_the_test.is_locked());
  held_by_the_test.unlock();
  EXPECT_TRUE(held_by_the_test.try_lock());
  held_by_the_test.unlock();
  EXPECT_EQ(0, after_lock.load());
  EXPECT_FALSE(r.started());
  (void)port_close(h);
  pty.send("late");
  flush_keys();
  EXPECT_EQ(0, after_read.load());
  EXPECT_EQ(0, after_key.load());
  EXPECT_EQ(0, after_wait.load());
  Thread never;
  never.stop();  // a thread never started: nothing to do
  EXPECT_FALSE(never.started());
}

// On the fake platform a timed wait passes in virtual time at once, and a wait
// without a limit is ended by the stop request alone, taking no virtual time.
TEST(Threads, OnTheFakePlatformAStopEndsAWaitWithoutALimitAndTakesNoTime) {
  FakePlatform p;
  static Event forever;
  static std::atomic<int> woke{0};
  static std::atomic<bool> slept{false};
  forever.set();
  Thread t;
  ASSERT_FALSE(t.start([] {
    sleep_for(Millis(30000));  // virtual: over at once
    slept = true;
    (void)forever.wait_clear();
    ++woke;
  }));
  while (!slept) std::this_thread::yield();
  std::this_thread::sleep_for(milliseconds(50));  // into the wait, most likely
  t.stop();
  EXPECT_EQ(p.fake.now, 30000u);
  EXPECT_EQ(woke.load(), 0);
  forever.clear();
}

}  // namespace
