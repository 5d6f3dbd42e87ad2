#include "keys/keyboard_jobs.hpp"

#include <atomic>
#include <mutex>

#include "platform/dos_kernel.hpp"
#include "platform/vio.hpp"
#include "receive/host_reply.hpp"
#include "receive/received_tap.hpp"

namespace {

std::mutex mu;
const std::function<void()>* pending = nullptr;  // under mu
std::atomic<bool> waiting{false};
// Set while a job is handed over; the keyboard thread clears it once the job ran.
RAMSEM done_storage;
const HSEM done_sem = &done_storage;
// One hand-over at a time: a second thread's job waits for the first's end.
std::mutex hand_over;

thread_local bool keyboard_thread = false;

void run_as_command(const std::function<void()>& job) {
  begin_command(true);
  job();
  end_command();
}

}  // namespace

void run_on_keyboard_thread(const std::function<void()>& job) {
  if (received_tap_pumped() || keyboard_thread) {
    run_as_command(job);
    return;
  }
  std::lock_guard<std::mutex> one(hand_over);
  DosSemSet(done_sem);
  {
    std::lock_guard<std::mutex> g(mu);
    pending = &job;
  }
  waiting = true;
  KbdWake();
  DosSemWait(done_sem, -1);
}

void run_keyboard_jobs() {
  const std::function<void()>* job = nullptr;
  {
    std::lock_guard<std::mutex> g(mu);
    job = pending;
    pending = nullptr;
  }
  if (job == nullptr) return;
  waiting = false;
  run_as_command(*job);
  DosSemClear(done_sem);
}

bool keyboard_job_waiting() {
  return waiting;
}

void mark_keyboard_thread() {
  keyboard_thread = true;
}
