// The watch of a serial device's modem lines: changes the driver tells end the
// wait, a driver that cannot tell them (a pseudo-terminal here; there is no
// serial hardware to try TIOCMIWAIT itself on) leaves the lines to the poll, and
// the watch ends while its thread is blocked in the driver's wait.
#include "platform/linux/line_change_watch.hpp"

#include <gtest/gtest.h>
#include <poll.h>
#include <sys/eventfd.h>
#include <unistd.h>

#include <cerrno>
#include <cstdint>

#include "platform/testing/pty_pair.hpp"

namespace {

// A driver's wait played by a pipe: a byte written is a change of the lines. It
// blocks in poll, which a signal interrupts as it does the driver's wait.
struct PipeDriver {
  int fds[2] = {-1, -1};
  PipeDriver() { EXPECT_EQ(::pipe(fds), 0); }
  ~PipeDriver() {
    ::close(fds[0]);
    ::close(fds[1]);
  }
  int wait() const {
    pollfd p = {fds[0], POLLIN, 0};
    if (::poll(&p, 1, -1) < 0) return errno;
    char c;
    return ::read(fds[0], &c, 1) == 1 ? 0 : EIO;
  }
  void change() const { ASSERT_EQ(::write(fds[1], "x", 1), 1); }
};

TEST(LineChangeWatch, ChangesToldEndTheWaitAndTheWatchEndsWhileTheDriverWaits) {
  PipeDriver driver;
  const int stop = ::eventfd(0, EFD_CLOEXEC);
  {
    LineChangeWatch watch([&] { return driver.wait(); });
    // The first wait returns once the watch is about to wait: the lines are read again.
    EXPECT_FALSE(watch.wait(NO_TIME_LIMIT, {}));
    EXPECT_EQ(watch.wait(Millis(100), {}), std::errc::timed_out);  // nothing changed
    driver.change();
    EXPECT_FALSE(watch.wait(NO_TIME_LIMIT, {}));
    const int stops[1] = {stop};
    const std::uint64_t one = 1;
    ASSERT_EQ(::write(stop, &one, sizeof one), static_cast<ssize_t>(sizeof one));
    EXPECT_EQ(watch.wait(NO_TIME_LIMIT, stops), std::errc::timed_out);  // the port's shutdown
    EXPECT_FALSE(watch.given_up());
  }  // ends while its thread is blocked in the driver's wait
  ::close(stop);
}

TEST(LineChangeWatch, ADriverThatCannotTellChangesLeavesTheLinesToThePoll) {
  for (int refusal : {EINVAL, ENOTTY, EIO}) {
    LineChangeWatch watch([refusal] { return refusal; });
    std::error_code ec;
    for (int i = 0; i < 3 && !ec; ++i) ec = watch.wait(NO_TIME_LIMIT, {});
    EXPECT_EQ(ec, std::errc::not_supported) << refusal;
    EXPECT_TRUE(watch.given_up()) << refusal;
    EXPECT_EQ(watch.wait(NO_TIME_LIMIT, {}), std::errc::not_supported)
        << refusal;  // at once from then on
  }
}

TEST(LineChangeWatch, APseudoTerminalRefusesTheDriversWait) {
  PtyPair pty;
  ASSERT_TRUE(pty.ok());
  LineChangeWatch watch(pty.slave_fd());
  std::error_code ec;
  for (int i = 0; i < 3 && !ec; ++i) ec = watch.wait(NO_TIME_LIMIT, {});
  EXPECT_EQ(ec, std::errc::not_supported);
}

}  // namespace
