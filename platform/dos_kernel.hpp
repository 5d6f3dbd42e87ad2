// Kernel services: threads, priorities, suspension, RAM semaphores, sleep, beep,
// memory segments and process end.
//
// Any thread may call any of these unless a contract says otherwise. Waits go
// through the installed backend's clock, so they take no real time on the fake.
#pragma once

#include <atomic>
#include <condition_variable>
#include <cstddef>
#include <deque>
#include <mutex>

#include "platform/seam/os2_types.hpp"

// A RAM semaphore: clear or set, with an owner when set by DosSemRequest.
// Requests are granted in the order they were made: when the owner clears it while
// others wait, the first waiter owns it before the owner can take it back, so a
// thread that clears and requests in a tight loop cannot starve a waiting one.
// Starts clear. Objects live in static storage for the whole run.
class RAMSEM {
 public:
  RAMSEM() = default;
  RAMSEM(const RAMSEM&) = delete;
  RAMSEM& operator=(const RAMSEM&) = delete;

 private:
  friend USHORT DosSemSet(HSEM);
  friend USHORT DosSemClear(HSEM);
  friend USHORT DosSemWait(HSEM, LONG);
  friend USHORT DosSemRequest(HSEM, LONG);
  friend bool sem_is_set(HSEM);
  std::mutex m_;
  std::condition_variable cv_;
  // Set, clear and a wait on a clear semaphore take no lock (an upload does all
  // three for each 64-byte chunk); a thread that waits counts itself in waiters_
  // under m_ before it looks, and a clear that finds none notifies no one.
  std::atomic<bool> set_{false};
  std::atomic<unsigned long long> clears_{0};  // clears made with waiters, so they see one
  std::atomic<int> waiters_{0};                // threads in a wait or a request
  std::deque<unsigned long long> queue_;       // tickets of waiting requests, oldest first
  unsigned long long next_ticket_ = 0;
  unsigned long long granted_ = 0;  // ticket the last hand-off went to, plus one
};

// Sets the semaphore (no owner). Returns 0.
USHORT DosSemSet(HSEM sem);
// Clears it; a waiting request is handed the semaphore at once. Returns 0.
USHORT DosSemClear(HSEM sem);
// Waits until the semaphore is clear, or has been cleared since the call began.
// timeout_ms -1: no limit. Returns 0, or ERROR_SEM_TIMEOUT.
USHORT DosSemWait(HSEM sem, LONG timeout_ms);
// Waits until the semaphore is clear, then sets it as its owner. Fair (see RAMSEM).
// timeout_ms -1: no limit. Returns 0, or ERROR_SEM_TIMEOUT.
USHORT DosSemRequest(HSEM sem, LONG timeout_ms);
// True while set (for tests and assertions).
bool sem_is_set(HSEM sem);

// Starts fn on a new thread that runs concurrently with the caller and stores its
// id in *tid. stack_top is the caller's stack block; a Linux thread needs far more
// than the 2 KiB such blocks hold, so each thread gets the system's default stack
// instead and the block is not used (callers keep large buffers static anyway).
// Returns 0, or ERROR_NOT_ENOUGH_MEMORY when no thread can be made.
USHORT DosCreateThread(void (*fn)(), TID* tid, void* stack_top);

// Best effort: priorities cannot be raised by a normal user. Returns 0 when the
// thread exists (whether or not its priority changed), else ERROR_INVALID_THREADID.
USHORT DosSetPrty(USHORT scope, USHORT priority_class, SHORT delta, TID tid);

// Stops thread tid for good: it never returns to its caller's code again. A thread
// blocked in a port read, a key read, a sleep or a semaphore wait is woken and
// stopped there; one running elsewhere stops at its next platform call. It stops
// only outside the layer's own locks. Returns once it has stopped, or after two
// seconds if it has not reached a platform call by then. Returns 0, or
// ERROR_INVALID_THREADID. Not for the calling thread itself.
USHORT DosSuspendThread(TID tid);

// Sleeps ms milliseconds on the backend's clock (DosSleep(0) yields).
USHORT DosSleep(ULONG ms);

// Milliseconds on the backend's clock (monotonic, virtual on the fake), for
// limits on how long an operation may run; wraps at 2^32. Any thread.
ULONG clock_ms();

// The local date and time of day, to the millisecond, from the backend's wall
// clock (on the fake: its starting time plus the virtual clock). Any thread.
USHORT DosGetDateTime(DATETIME* dt);

// Sounds freq hertz for ms milliseconds; returns after it.
USHORT DosBeep(USHORT freq, USHORT ms);

// Allocates a zeroed block of size bytes (0 means 65536) into *seg. Returns 0 or
// ERROR_NOT_ENOUGH_MEMORY. DosFreeSeg releases a block made here.
USHORT DosAllocSeg(USHORT size, void** seg, USHORT flags);
USHORT DosFreeSeg(void* seg);

// Ends the process with code: runs the exit hooks (the console restores the user's
// terminal), flushes the standard streams and ends every thread at once. action is
// EXIT_PROCESS; EXIT_THREAD is treated alike. Never returns.
[[noreturn]] void DosExit(USHORT action, USHORT code);

// on_process_exit (platform/seam/thread_state.hpp) registers what DosExit runs first.
