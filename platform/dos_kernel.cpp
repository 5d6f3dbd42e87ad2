#include "platform/dos_kernel.hpp"

#include <sys/eventfd.h>
#include <sys/resource.h>
#include <sys/syscall.h>
#include <unistd.h>

#include <array>
#include <atomic>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <ctime>
#include <new>
#include <thread>

#include "platform/seam/backend.hpp"
#include "platform/seam/thread_state.hpp"

namespace {

ThreadRecord* record_of(TID tid) {
  if (tid == 0 || tid > MAX_THREADS) return nullptr;
  ThreadRecord& r = thread_records()[tid - 1];
  return r.in_use.load() ? &r : nullptr;
}

void thread_main(ThreadRecord* r) {
  set_self_record(r);
  r->linux_tid = static_cast<pid_t>(::syscall(SYS_gettid));
  const int nice = r->nice_wanted.load();
  if (nice != NO_NICE) (void)::setpriority(PRIO_PROCESS, static_cast<id_t>(r->linux_tid), nice);
  park_if_suspended();
  r->body();
  // Thread bodies never return; one that does simply ends.
}

}  // namespace

// --- semaphores ---

USHORT DosSemSet(HSEM sem) {
  sem->set_.store(true, std::memory_order_release);
  return NO_ERROR;
}

USHORT DosSemClear(HSEM sem) {
  // The exchange's full barrier orders the clear before the look at waiters_,
  // against a waiter's count before its look at the flag: a waiter that counts
  // itself later sees the flag clear, one counted already is told under m_.
  // Without waiters (an upload clears once for each 64-byte chunk) that is the
  // whole cost.
  sem->set_.exchange(false);
  if (sem->waiters_.load() == 0) return NO_ERROR;
  std::lock_guard<std::mutex> g(sem->m_);
  ++sem->clears_;
  // Set again meanwhile (a request that saw the clear took it, or DosSemSet):
  // nothing to hand on.
  if (!sem->set_.load() && !sem->queue_.empty()) {
    // Hand the semaphore to the oldest request: it stays set, now owned by it.
    sem->granted_ = sem->queue_.front() + 1;
    sem->queue_.pop_front();
    sem->set_.store(true);
  }
  sem->cv_.notify_all();
  return NO_ERROR;
}

USHORT DosSemWait(HSEM sem, LONG timeout_ms) {
  ParkOnExit park;
  if (!sem->set_.load()) return NO_ERROR;
  std::unique_lock<std::mutex> lk(sem->m_);
  ++sem->waiters_;
  const unsigned long long seen = sem->clears_.load();
  bool cleared = !sem->set_.load();
  if (!cleared) {
    note_waiting_on(&sem->cv_, &sem->m_);
    cleared = backend().wait(lk, sem->cv_, timeout_ms, [&] {
      return !sem->set_.load() || sem->clears_.load() != seen || self_suspended();
    });
    note_waiting_on(nullptr, nullptr);
    cleared = cleared && (!sem->set_.load() || sem->clears_.load() != seen);
  }
  --sem->waiters_;
  return cleared ? NO_ERROR : ERROR_SEM_TIMEOUT;
}

USHORT DosSemRequest(HSEM sem, LONG timeout_ms) {
  ParkOnExit park;
  std::unique_lock<std::mutex> lk(sem->m_);
  if (!sem->set_.load() && sem->queue_.empty()) {
    sem->set_.store(true);
    return NO_ERROR;
  }
  const unsigned long long ticket = sem->next_ticket_++;
  sem->queue_.push_back(ticket);
  ++sem->waiters_;
  // A clear that came before the count was seen by no one: take it now.
  if (!sem->set_.load() && sem->queue_.front() == ticket) {
    sem->queue_.pop_front();
    sem->set_.store(true);
    --sem->waiters_;
    return NO_ERROR;
  }
  note_waiting_on(&sem->cv_, &sem->m_);
  backend().wait(lk, sem->cv_, timeout_ms,
                 [&] { return sem->granted_ == ticket + 1 || self_suspended(); });
  note_waiting_on(nullptr, nullptr);
  --sem->waiters_;
  if (sem->granted_ == ticket + 1) {
    sem->granted_ = 0;
    return NO_ERROR;
  }
  for (auto it = sem->queue_.begin(); it != sem->queue_.end(); ++it) {
    if (*it == ticket) {
      sem->queue_.erase(it);
      break;
    }
  }
  return ERROR_SEM_TIMEOUT;
}

bool sem_is_set(HSEM sem) {
  return sem->set_.load();
}

// --- threads ---

USHORT DosCreateThread(void (*fn)(), TID* tid, void* /*stack_top*/) {
  for (std::size_t i = 0; i < MAX_THREADS; ++i) {
    ThreadRecord& r = thread_records()[i];
    bool expected = false;
    if (!r.in_use.compare_exchange_strong(expected, true)) continue;
    r.suspend = false;
    r.parked = false;
    r.linux_tid = 0;
    r.nice_wanted = NO_NICE;
    r.body = fn;
    if (r.wake_fd < 0) r.wake_fd = ::eventfd(0, EFD_CLOEXEC | EFD_NONBLOCK);
    try {
      std::thread(thread_main, &r).detach();
    } catch (...) {
      r.in_use = false;
      return ERROR_NOT_ENOUGH_MEMORY;
    }
    *tid = static_cast<TID>(i + 1);
    return NO_ERROR;
  }
  return ERROR_NOT_ENOUGH_MEMORY;
}

USHORT DosSetPrty(USHORT /*scope*/, USHORT priority_class, SHORT delta, TID tid) {
  ThreadRecord* r = record_of(tid);
  if (!r) return ERROR_INVALID_THREADID;
  // Time-critical maps to a lower nice value; without the privilege to lower it the
  // call changes nothing, which the callers accept.
  if (priority_class != PRTYC_TIMECRITICAL) return NO_ERROR;
  r->nice_wanted = -1 - delta;
  // A thread that has not started yet applies it itself as it starts.
  const pid_t linux_tid = r->linux_tid.load();
  if (linux_tid != 0) (void)::setpriority(PRIO_PROCESS, static_cast<id_t>(linux_tid), -1 - delta);
  return NO_ERROR;
}

USHORT DosSuspendThread(TID tid) {
  ThreadRecord* r = record_of(tid);
  if (!r || r == self_record()) return ERROR_INVALID_THREADID;
  r->suspend = true;
  if (r->wake_fd >= 0) {
    const std::uint64_t one = 1;
    (void)!::write(r->wake_fd, &one, sizeof one);
  }
  std::condition_variable* cv;
  std::mutex* m;
  {
    std::lock_guard<std::mutex> g(r->wait_mu);
    cv = r->waiting_cv;
    m = r->waiting_m;
  }
  if (cv && m) {
    std::lock_guard<std::mutex> g(*m);
    cv->notify_all();
  }
  {
    std::lock_guard<std::mutex> g(r->sleep_mu);
    r->sleep_cv.notify_all();
  }
  // A real wait for a real thread, so it uses the steady clock and not the
  // backend's, which may be virtual.
  std::unique_lock<std::mutex> lk(r->park_mu);
  r->park_cv.wait_for(lk, std::chrono::seconds(2), [&] { return r->parked.load(); });
  return NO_ERROR;
}

ULONG clock_ms() {
  return static_cast<ULONG>(backend().now_ms());
}

USHORT DosGetDateTime(DATETIME* dt) {
  const long long local_ms = backend().local_time_ms();
  long long secs = local_ms / 1000;
  long long ms = local_ms % 1000;
  if (ms < 0) ms += 1000, secs -= 1;
  // A stamp per received line asks many times a second: the date's parts are
  // worked out once per second.
  thread_local long long cached_secs = -1;
  thread_local tm parts{};
  if (secs != cached_secs) {
    const time_t t = static_cast<time_t>(secs);
    ::gmtime_r(&t, &parts);  // already local: the offset is in the count
    cached_secs = secs;
  }
  dt->hours = static_cast<UCHAR>(parts.tm_hour);
  dt->minutes = static_cast<UCHAR>(parts.tm_min);
  dt->seconds = static_cast<UCHAR>(parts.tm_sec);
  dt->milliseconds = static_cast<USHORT>(ms);
  dt->hundredths = static_cast<UCHAR>(ms / 10);
  dt->day = static_cast<UCHAR>(parts.tm_mday);
  dt->month = static_cast<UCHAR>(parts.tm_mon + 1);
  dt->year = static_cast<USHORT>(parts.tm_year + 1900);
  dt->timezone = 0;
  dt->weekday = static_cast<UCHAR>(parts.tm_wday);
  return NO_ERROR;
}

USHORT DosSleep(ULONG ms) {
  ParkOnExit park;
  if (ms == 0) {
    std::this_thread::yield();
    return NO_ERROR;
  }
  static std::mutex main_mu;
  static std::condition_variable main_cv;
  ThreadRecord* self = self_record();
  std::mutex& m = self ? self->sleep_mu : main_mu;
  std::condition_variable& cv = self ? self->sleep_cv : main_cv;
  std::unique_lock<std::mutex> lk(m);
  backend().wait(lk, cv, static_cast<long>(ms), [] { return self_suspended(); });
  return NO_ERROR;
}

USHORT DosBeep(USHORT freq, USHORT ms) {
  ParkOnExit park;
  backend().beep(freq, ms);
  return NO_ERROR;
}

USHORT DosAllocSeg(USHORT size, void** seg, USHORT /*flags*/) {
  const std::size_t bytes = size == 0 ? 65536u : size;
  void* p = std::calloc(1, bytes);
  if (!p) return ERROR_NOT_ENOUGH_MEMORY;
  *seg = p;
  return NO_ERROR;
}

USHORT DosFreeSeg(void* seg) {
  std::free(seg);
  return NO_ERROR;
}

void DosExit(USHORT /*action*/, USHORT code) {
  run_exit_hooks();
  std::fflush(stdout);
  std::fflush(stderr);
  // Threads that were suspended are parked, not ended; _Exit ends them with the
  // process without running static destructors under their feet.
  std::_Exit(code);
}
