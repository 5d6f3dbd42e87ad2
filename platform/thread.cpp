#include "platform/thread.hpp"

#include <sys/resource.h>
#include <sys/syscall.h>
#include <unistd.h>

#include <atomic>
#include <cstdio>
#include <cstdlib>
#include <mutex>
#include <set>

namespace {

constexpr int NO_NICE = 1000;

// A started thread's state, with what a priority change needs of it.
struct Control : ThreadState {
  std::atomic<pid_t> linux_tid{0};        // set by the thread itself as it starts
  std::atomic<int> nice_wanted{NO_NICE};  // a priority asked for before the thread ran
};

// The system's ids of the threads that run now. Never destroyed: a Thread in
// static storage may end after this file's statics would have gone.
struct Running {
  std::mutex mu;
  std::set<long> ids;
};
Running& running() {
  static Running& r = *new Running;
  return r;
}

// NOLINTNEXTLINE(performance-unnecessary-value-param): the thread's own reference while it runs
void thread_main(std::shared_ptr<Control> c, void (*body)()) {
  set_self_state(c.get());
  c->linux_tid = static_cast<pid_t>(::syscall(SYS_gettid));
  {
    std::lock_guard<std::mutex> g(running().mu);
    running().ids.insert(c->linux_tid);
  }
  const int nice = c->nice_wanted.load();
  if (nice != NO_NICE) (void)::setpriority(PRIO_PROCESS, static_cast<id_t>(c->linux_tid), nice);
  try {
    stop_point();
    body();
  } catch (const ThreadStopped&) {
    // Asked to stop in a wait: the thread ends here, its locks released on the way.
  }
  {
    std::lock_guard<std::mutex> g(running().mu);
    running().ids.erase(c->linux_tid);
  }
  set_self_state(nullptr);
}

}  // namespace

Thread::~Thread() {
  stop();
}

std::error_code Thread::start(void (*body)()) {
  if (thread_.joinable()) return std::make_error_code(std::errc::device_or_resource_busy);
  auto c = std::make_shared<Control>();
  state_ = c;
  try {
    thread_ = std::thread(thread_main, c, body);
  } catch (const std::system_error& e) {
    state_.reset();
    return e.code();
  }
  return {};
}

void Thread::request_stop() {
  if (state_) ::request_stop(*state_);
}

void Thread::join() {
  // A thread cannot wait for its own end; asked from within, the join is left
  // to the owner.
  if (thread_.joinable() && thread_.get_id() != std::this_thread::get_id()) thread_.join();
}

void Thread::stop() {
  request_stop();
  join();
}

void Thread::set_time_critical(int step) {
  if (!state_) return;
  auto& c = static_cast<Control&>(*state_);
  // Time-critical maps to a lower nice value; without the privilege to lower it
  // the call changes nothing, which the callers accept. A thread that has not
  // started yet applies it itself as it starts.
  c.nice_wanted = -1 - step;
  const pid_t tid = c.linux_tid.load();
  if (tid != 0) (void)::setpriority(PRIO_PROCESS, static_cast<id_t>(tid), -1 - step);
}

std::vector<long> running_thread_ids() {
  std::lock_guard<std::mutex> g(running().mu);
  return {running().ids.begin(), running().ids.end()};
}

void end_process(int code) {
  run_exit_hooks();
  std::fflush(stdout);
  std::fflush(stderr);
  // Threads still running end with the process; _Exit runs no static destructors
  // beneath their feet.
  std::_Exit(code);
}
