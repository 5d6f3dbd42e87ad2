// Threads, RAM semaphores and suspension on the real clock.
#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <thread>
#include <vector>

#include "platform/dos_kernel.hpp"
#include "platform/dos_port.hpp"
#include "platform/fake/fake_backend.hpp"
#include "platform/testing/pty_pair.hpp"
#include "platform/vio.hpp"

namespace {

using namespace std::chrono;

long long now_ms() {
  return duration_cast<milliseconds>(steady_clock::now().time_since_epoch()).count();
}

RAMSEM lock_sem;
std::atomic<long> hammer_rounds{0};
std::atomic<bool> hammer_stop{false};

void hammer() {
  // Clears and requests back to back, as the receive loop does.
  while (!hammer_stop) {
    DosSemRequest(&lock_sem, -1);
    ++hammer_rounds;
    DosSemClear(&lock_sem);
  }
  for (;;) DosSleep(1000);
}

TEST(Semaphores, AWaitingRequestIsNotStarvedByAClearRequestLoop) {
  TID tid = 0;
  ASSERT_EQ(NO_ERROR, DosCreateThread(hammer, &tid, nullptr));
  while (hammer_rounds < 1000) std::this_thread::yield();
  long long worst = 0;
  for (int i = 0; i < 500; ++i) {
    const long long start = now_ms();
    ASSERT_EQ(NO_ERROR, DosSemRequest(&lock_sem, -1));
    worst = std::max(worst, now_ms() - start);
    const long before = hammer_rounds;
    std::this_thread::sleep_for(microseconds(50));
    EXPECT_EQ(before, hammer_rounds.load());  // we own it: the other thread is held
    DosSemClear(&lock_sem);
  }
  EXPECT_LT(worst, 900);  // well within one read time-out, with room for a loaded machine
  hammer_stop = true;
  DosSuspendThread(tid);
}

// Set, clear and a wait on a clear semaphore take no lock: under contention a
// requested semaphore still has one owner at a time, and a clear always ends a
// wait that began before it.
TEST(Semaphores, LockFreeClearsKeepOneOwnerAndLoseNoWaiter) {
  static RAMSEM owned, flag;
  constexpr int THREADS = 4, ROUNDS = 20000;
  std::atomic<int> inside{0}, overlaps{0};
  long counted = 0;  // changed only by the owner
  std::vector<std::thread> requesters;
  requesters.reserve(THREADS);
  for (int t = 0; t < THREADS; ++t) {
    requesters.emplace_back([&] {
      for (int i = 0; i < ROUNDS; ++i) {
        DosSemRequest(&owned, -1);
        if (++inside != 1) ++overlaps;
        ++counted;
        --inside;
        DosSemClear(&owned);
      }
    });
  }
  for (auto& r : requesters) r.join();
  EXPECT_EQ(overlaps.load(), 0);
  EXPECT_EQ(counted, long{THREADS} * ROUNDS);
  EXPECT_FALSE(sem_is_set(&owned));

  std::atomic<bool> stop{false};
  std::thread clearer([&] {
    while (!stop) {
      if (sem_is_set(&flag)) DosSemClear(&flag);
    }
  });
  int timeouts = 0;
  for (int i = 0; i < ROUNDS; ++i) {
    DosSemSet(&flag);
    timeouts += DosSemWait(&flag, 5000) != NO_ERROR;
  }
  stop = true;
  clearer.join();
  EXPECT_EQ(timeouts, 0);
}

TEST(Semaphores, WaitAndTimeouts) {
  static RAMSEM sem;
  EXPECT_EQ(NO_ERROR, DosSemWait(&sem, 0));  // clear: no wait
  DosSemSet(&sem);
  const long long start = now_ms();
  EXPECT_EQ(ERROR_SEM_TIMEOUT, DosSemWait(&sem, 100));
  EXPECT_GE(now_ms() - start, 90);
  EXPECT_EQ(ERROR_SEM_TIMEOUT, DosSemRequest(&sem, 50));
  std::thread clearer([] {
    std::this_thread::sleep_for(milliseconds(50));
    DosSemClear(&sem);
  });
  EXPECT_EQ(NO_ERROR, DosSemWait(&sem, -1));
  clearer.join();
  EXPECT_FALSE(sem_is_set(&sem));
}

TEST(Semaphores, TimedWaitsRunOnTheVirtualClock) {
  FakePlatform p;
  static RAMSEM sem;
  DosSemSet(&sem);
  EXPECT_EQ(ERROR_SEM_TIMEOUT, DosSemWait(&sem, 24000));
  EXPECT_EQ(24000u, p.fake.now);
  DosSleep(500);
  DosBeep(880, 100);
  EXPECT_EQ(24600u, p.fake.now);
  ASSERT_EQ(1u, p.fake.beeps.size());
  EXPECT_EQ(880, p.fake.beeps[0].freq);
  DosSemClear(&sem);
}

HFILE blocked_port = 0;
std::atomic<int> after_read{0};
std::atomic<int> after_key{0};

void reader() {
  char buf[8];
  USHORT got = 0;
  DosRead(blocked_port, buf, sizeof buf, &got);
  ++after_read;  // must never run once suspended
  for (;;) DosSleep(1000);
}

void key_reader() {
  KBDKEYINFO key{};
  KbdCharIn(&key, IO_WAIT, 0);
  ++after_key;
  for (;;) DosSleep(1000);
}

TEST(Threads, SuspendStopsThreadsBlockedInReadsAndKeyWaits) {
  PtyPair pty;
  HFILE h = 0;
  USHORT action = 0;
  ASSERT_EQ(NO_ERROR, DosOpen(pty.port_name().c_str(), &h, &action, 0, 0, 0x0001, 0x0012, 0));
  DCBINFO dcb = {100, 3000, 0x01, 0x40, 0x04, 0, 0, 0x11, 0x13};  // 30 s read time-out
  DosDevIOCtl(nullptr, &dcb, ASYNC_SETDCBINFO, IOCTL_ASYNC, h);
  blocked_port = h;
  TID r = 0, k = 0;
  ASSERT_EQ(NO_ERROR, DosCreateThread(reader, &r, nullptr));
  ASSERT_EQ(NO_ERROR, DosCreateThread(key_reader, &k, nullptr));
  std::this_thread::sleep_for(milliseconds(100));
  const long long start = now_ms();
  EXPECT_EQ(NO_ERROR, DosSuspendThread(k));
  EXPECT_EQ(NO_ERROR, DosSuspendThread(r));
  EXPECT_LT(now_ms() - start, 500);
  DosClose(h);
  pty.send("late");
  KbdFlushBuffer(0);
  std::this_thread::sleep_for(milliseconds(100));
  EXPECT_EQ(0, after_read.load());
  EXPECT_EQ(0, after_key.load());
  EXPECT_EQ(ERROR_INVALID_THREADID, DosSuspendThread(0));
}

}  // namespace
