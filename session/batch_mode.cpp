/*
 * Runs a session without a screen: one thread copies standard input to the port while
 * batch_received writes received bytes to standard output. batch_start sets quiet_end and
 * last_received before it starts the thread that reads them. An end goes through end_run, which
 * stores the exit code and clears exit_sem. input_loop does not return by itself, so batch_stop
 * has to stop its thread.
 */
#include "session/batch_mode.hpp"

#include <algorithm>
#include <atomic>
#include <chrono>

#include "keys/keyboard_loop.hpp"
#include "line/paced_output.hpp"
#include "line/shared_state.hpp"
#include "platform/clock.hpp"
#include "platform/console_print.hpp"
#include "platform/standard_streams.hpp"
#include "platform/thread.hpp"
#include "session/script_options.hpp"

namespace {

bool batch = false;
bool quiet_end = false;  // the run ends after standard input and a quiet line
// -1 means that no end was asked, so a code given to end_run must be 0 or more.
std::atomic<int> exit_code{-1};
std::atomic<TimePoint> last_received{TimePoint{}};
Thread input_thread;
constexpr std::size_t INPUT_CHUNK = 4096;

// Waits until the line has been quiet for --exit-after since the input ended.
void wait_quiet_end() {
  const Millis quiet(exit_after_ms());
  const TimePoint ended = PlatformClock::now();
  for (;;) {
    // Before the input ended, it is the end that counts.
    const TimePoint since = std::max(last_received.load(), ended);
    // With a limit of 500 ms and the last byte 200 ms ago, it sleeps 300 ms and then measures
    // again, since bytes may have come meanwhile.
    const Millis spent = std::chrono::duration_cast<Millis>(PlatformClock::now() - since);
    if (spent >= quiet) break;
    sleep_for(quiet - spent);
  }
  end_run(0);
}

void input_loop() {
  static UCHAR buf[INPUT_CHUNK];
  for (;;) {
    std::size_t got = 0;
    if (standard_input_read(buf, sizeof buf, &got) || got == 0) break;
    (void)paced_write(com_handle, {buf, got});
  }
  if (quiet_end) wait_quiet_end();
  for (;;) sleep_for(Millis(60000));  // the end comes from elsewhere
}

}  // namespace

void stop_on_signal(int signo) {
  err_printf("\nLarkpin: ended by signal %d\n", signo);
  end_run(128 + signo);
}

bool run_end_asked() {
  return exit_code.load() >= 0;
}

void decide_batch_run(bool script_given) {
  batch = batch_asked() ||
          (script_given && !(standard_input_is_terminal() && standard_output_is_terminal()));
}

bool batch_run() {
  return batch;
}

std::error_code batch_start(bool script_runs) {
  messages_to_standard_error(true);
  quiet_end = !script_runs && exit_after_ms() >= 0;
  last_received = PlatformClock::now();
  return input_thread.start(input_loop);
}

void batch_received(const UCHAR* bytes, std::size_t n) {
  last_received = PlatformClock::now();
  (void)standard_output_write(bytes, n);
}

void end_run(int code) {
  int none = -1;
  // The exchange works only while the value is still -1, so a later call keeps the first code and
  // just clears exit_sem again.
  exit_code.compare_exchange_strong(none, code);
  exit_sem.clear();
}

int run_exit_code() {
  const int c = exit_code.load();
  return c < 0 ? 0 : c;
}

void batch_stop() {
  input_thread.stop();
}
