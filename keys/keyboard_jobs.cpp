#include "keys/keyboard_jobs.hpp"

#include <atomic>
#include <mutex>

#include "platform/keyboard.hpp"
#include "platform/sync.hpp"
#include "receive/host_reply.hpp"
#include "receive/received_tap.hpp"

namespace {

std::mutex mu;
const std::function<void()>* pending = nullptr;  // under mu
std::atomic<bool> waiting{false};
// Set while a job is handed over; the keyboard thread clears it once the job ran.
Event done;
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
  done.set();
  {
    std::lock_guard<std::mutex> g(mu);
    pending = &job;
  }
  waiting = true;
  post_keyboard_event(KeyboardEvent::job);
  (void)done.wait_clear();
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
  done.clear();
}

bool keyboard_job_waiting() {
  return waiting;
}

void mark_keyboard_thread() {
  keyboard_thread = true;
}
