// Changes of a serial device's modem input lines (CTS, DSR, RI, DCD), told by
// the driver (TIOCMIWAIT) to a thread of the watch's own, so that the thread
// showing the lines waits on a descriptor, with a time limit, the port's
// shutdown and its own suspension, and an idle device costs no wake-up.
#pragma once

#include <atomic>
#include <functional>
#include <mutex>
#include <span>
#include <system_error>
#include <thread>

#include "platform/seam/millis.hpp"

class LineChangeWatch {
 public:
  // Blocks until a line changes: 0, or the errno of the failure (EINVAL and
  // ENOTTY: the driver cannot tell changes; EINTR: interrupted, see below).
  using WaitChange = std::function<int()>;

  // Watches the device fd (which must outlive the watch) through TIOCMIWAIT.
  explicit LineChangeWatch(int fd);
  // Watches through wait_change (tests): the watch's thread calls it in a loop;
  // it must return EINTR when the thread is sent a signal.
  explicit LineChangeWatch(WaitChange wait_change);
  // Stops the thread (interrupting a wait under way) and joins it.
  ~LineChangeWatch();
  LineChangeWatch(const LineChangeWatch&) = delete;
  LineChangeWatch& operator=(const LineChangeWatch&) = delete;

  // Waits at most timeout (NO_TIME_LIMIT: none) for a change told since the
  // last call, or until one of stop_fds is readable. The first call starts the
  // thread and returns once it is about to wait (the lines are to be read
  // again: a change before then was not watched). No error (read the lines),
  // ETIMEDOUT (the time passed, or a stop descriptor), ENOTSUP once the driver
  // has refused to tell changes (EINVAL, ENOTTY) or the wait failed otherwise (a
  // device hung up): the caller then reads the lines on its own time, as before
  // the watch. One thread calls it.
  [[nodiscard]] std::error_code wait(Millis timeout, std::span<const int> stop_fds);

  // True once the driver has refused to tell changes, or the wait has failed.
  bool given_up() const { return given_up_.load(); }

 private:
  void run();
  void start();

  WaitChange wait_change_;
  int changed_fd_;  // an eventfd, readable after a change (or the thread's start or end)
  std::mutex start_mu_;
  std::thread thread_;
  std::atomic<bool> stop_{false};
  std::atomic<bool> done_{false};
  std::atomic<bool> given_up_{false};
};
