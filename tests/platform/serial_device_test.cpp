// The real serial layer on pseudo-terminals: names, exclusive open, line settings,
// modem control, asynchronous writes and a vanished device.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/ioctl.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <termios.h>
#include <unistd.h>

#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iostream>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "platform/linux/linux_port.hpp"
#include "platform/sync.hpp"
#include "platform/testing/pty_pair.hpp"
#include "tests/support/fake_com.hpp"
#include "tests/support/queued_input.hpp"

namespace {

namespace fs = std::filesystem;

long long now_ms() {
  return std::chrono::duration_cast<std::chrono::milliseconds>(
             std::chrono::steady_clock::now().time_since_epoch())
      .count();
}

PortHandle open_port(const std::string& name, std::error_code* rc) {
  PortHandle h = PortHandle::NONE;
  *rc = open_port_as(name.c_str(), &h);
  return h;
}

TEST(PortNames, ResolveAsDocumented) {
  std::string path;
  EXPECT_FALSE(resolve_port_name("COM1", &path));
  EXPECT_EQ("/dev/ttyS0", path);
  EXPECT_FALSE(resolve_port_name("COM12", &path));
  EXPECT_EQ("/dev/ttyS11", path);

  const fs::path root = fs::temp_directory_path() / ("larkpin-dev-" + std::to_string(::getpid()));
  fs::create_directories(root / "pts");
  std::ofstream(root / "ttyUSB0").put('x');
  std::ofstream(root / "pts" / "3").put('x');
  std::ofstream(root / "ttyA").put('x');
  std::ofstream(root / "TTYa").put('x');
  const struct {
    const char* name;
    int rc;  // errno; 0 when it resolves
    const char* expect;
  } cases[] = {
      {"TTYUSB0", 0, "/ttyUSB0"},     {"PTS/3", 0, "/pts/3"}, {"TTYUSB1", ENOENT, ""},
      {"TTYA", ENOTUNIQ, ""},  // ambiguous: ttyA and TTYa
      {"PTS/../TTYUSB0", ENOENT, ""}, {"PTS//3", ENOENT, ""}, {"", ENOENT, ""},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    path.clear();
    EXPECT_EQ(c.rc, resolve_port_name(c.name, &path, root.c_str()).value());
    if (c.rc == 0) {
      EXPECT_EQ(root.string() + c.expect, path);
    }
  }
  fs::remove_all(root);
}

TEST(PortOpen, OnlyTerminalsOpenAndOnlyOnce) {
  std::error_code rc;
  open_port("NULL", &rc);  // /dev/null exists but is no terminal
  EXPECT_EQ(rc, std::errc::inappropriate_io_control_operation);
  open_port("NO-SUCH", &rc);
  EXPECT_EQ(std::errc::no_such_file_or_directory, rc);

  PtyPair pty;
  ASSERT_TRUE(pty.ok());
  const PortHandle h = open_port(pty.port_name(), &rc);
  ASSERT_FALSE(rc);
  open_port(pty.port_name(), &rc);
  EXPECT_EQ(std::errc::device_or_resource_busy, rc);
  // Another program that honours locks is kept out too.
  const std::string cmd = "flock -n " + pty.slave_path() + " true";
  EXPECT_NE(0, std::system(cmd.c_str()));
  (void)port_close(h);
  const PortHandle again = open_port(pty.port_name(), &rc);
  EXPECT_FALSE(rc);
  (void)port_close(again);
}

TEST(PortOpen, LineSettingsAndModemControlOnAPty) {
  PtyPair pty;
  std::error_code rc;
  const PortHandle h = open_port(pty.port_name(), &rc);
  ASSERT_FALSE(rc);
  for (std::uint32_t bps : {300, 1200, 2400, 4800, 9600, 19200}) {
    EXPECT_FALSE(port_set_rate(h, bps)) << bps;
  }
  // A pty takes the stop bits but keeps 8 data bits and no parity: what it does
  // not take is refused and named, and the format stays as it was.
  const struct {
    LineFormat format;
    bool refused;
    const char* reason;
  } formats[] = {
      {{8, Parity::NONE, StopBits::TWO}, false, ""},
      {{7, Parity::NONE, StopBits::ONE},
       true,
       "the device does not take 7 data bits (it keeps 8N2)"},
      {{8, Parity::EVEN, StopBits::ONE},
       true,
       "the device does not take even parity (it keeps 8N2)"},
      {{7, Parity::MARK, StopBits::TWO},
       true,
       "the device does not take 7 data bits or mark parity (it keeps 8N2)"},
  };
  const LineFormat kept = {8, Parity::NONE, StopBits::TWO};
  for (const auto& f : formats) {
    const std::error_code e = port_set_format(h, f.format);
    if (f.refused) {
      EXPECT_EQ(e, std::errc::invalid_argument);
      EXPECT_EQ(f.reason, port_failure().reason_text());
    } else {
      EXPECT_FALSE(e);
    }
    // The format as the port keeps it is what the device took last.
    EXPECT_EQ(port_line(h).value.format, kept);
  }
  EXPECT_FALSE(port_set_outputs(h, DTR_AND_RTS));
  (void)port_close(h);
}

TEST(PortIo, AsyncWriteClearsItsSemaphore) {
  PtyPair pty;
  std::error_code rc;
  const PortHandle h = open_port(pty.port_name(), &rc);
  ASSERT_FALSE(rc);
  EXPECT_TRUE(port_queues_writes(h));  // an upload's chunks go in gathered
  static const char text[] = "hello, async";
  const IoResult r = port_write_queued(h, bytes_of({text, sizeof text - 1}));
  EXPECT_FALSE(r.error);
  EXPECT_EQ(sizeof text - 1, r.count);
  EXPECT_EQ("hello, async", pty.receive(2000, sizeof text - 1));
  (void)port_close(h);
}

// A command that holds the port (a receive) reads while the idle receive thread
// waits for input without the lock: whichever of the two the system wakes first,
// the byte reaches the command's read at once, never after the read's time-out.
TEST(PortIo, AReadSeesWhatAWaitingThreadTookIn) {
  PtyPair pty;
  std::error_code rc;
  const PortHandle h = open_port(pty.port_name(), &rc);
  ASSERT_FALSE(rc);
  const long slowest = slowest_read_beside_a_waiting_thread(
      h, [&](const std::string& b) { pty.send(b); }, 12);
  EXPECT_GE(slowest, 0) << "a read did not bring its byte";
  EXPECT_LT(slowest, 1500) << "a read waited out its time-out";
  (void)port_close(h);
}

// The write system calls this process has made (-1 where the kernel does not say).
long long write_calls() {
  std::ifstream io("/proc/self/io");
  std::string key;
  long long value = 0;
  while (io >> key >> value)
    if (key == "syscw:") return value;
  return -1;
}

// An upload's stream of 64-byte asynchronous writes reaches the device gathered
// into large writes, and a far end that stops reading for longer than the write
// time-out still gets every byte in order: writes that find the queue full end
// with what went in, and are written again from there.
TEST(PortIo, GatheredAsyncWritesReachAStalledFarEndWhole) {
  PtyPair pty;
  std::error_code rc;
  const PortHandle h = open_port(pty.port_name(), &rc);
  ASSERT_FALSE(rc);
  // A write time-out of 0.1 s.
  ASSERT_FALSE(port_set_timing(h, {Millis{100}, Millis{1000}, ReadMode::ANY}));
  std::string data(1 << 20, '\0');
  for (std::size_t i = 0; i < data.size(); ++i) data[i] = static_cast<char>(i * 7 + i / 4093);
  constexpr std::size_t CHUNK = 64;
  const long long calls_before = write_calls();
  int partial = 0;
  std::thread writer([&] {
    for (std::size_t at = 0; at < data.size();) {
      const std::size_t n = std::min(CHUNK, data.size() - at);
      const IoResult r = port_write_queued(h, bytes_of(std::string_view(data).substr(at, n)));
      ASSERT_FALSE(r.error);
      partial += r.count < n;
      at += r.count;
    }
  });
  // Nothing is read for a second: the device's buffer and the queue fill up.
  std::this_thread::sleep_for(std::chrono::seconds(1));
  std::string got;
  while (got.size() < data.size()) {
    const std::string more = pty.receive(10000, data.size() - got.size());
    if (more.empty()) break;
    got += more;
  }
  writer.join();
  EXPECT_EQ(got.size(), data.size());
  EXPECT_TRUE(got == data);
  EXPECT_GT(partial, 0);  // the stall was felt by the writer
  // Fewer kernel writes than chunks: 16 384 chunks went out gathered. How many
  // go in one write depends on how far the writer gets ahead of the device (a
  // few on a slow sanitizer build, a hundred and more on a fast one); without
  // the queue it is one write or more each.
  if (calls_before >= 0) {
    EXPECT_LT(write_calls() - calls_before, static_cast<long long>(data.size() / CHUNK / 2));
  }
  (void)port_close(h);
}

TEST(PortIo, VanishedDeviceReportsAnErrorWithoutSpinning) {
  PtyPair pty;
  std::error_code rc;
  const PortHandle h = open_port(pty.port_name(), &rc);
  ASSERT_FALSE(rc);
  ASSERT_FALSE(port_set_timing(h, {Millis{100}, Millis{200}, ReadMode::ANY}));
  pty.close_master();
  char buf[16];
  const long long start = now_ms();
  for (int i = 0; i < 3; ++i) EXPECT_TRUE(read_chars(h, buf, sizeof buf).error);
  EXPECT_GE(now_ms() - start, 3 * 200 - 30);  // each failing read took its time-out
  const PortStatus status = port_status(h).value;
  EXPECT_TRUE(status.gone);
  (void)port_close(h);
}

// A far end that closes its pseudo-terminal for good: the number and what the
// port's name leads to now belong to the next terminal made.
struct LostPty {
  PtyPair first;
  PortHandle h = PortHandle::NONE;
  // Opens name (leading to first's slave), then closes first's far end and lets
  // the handle see the device gone.
  bool lose(const std::string& name) {
    std::error_code rc;
    h = open_port(name, &rc);
    if (rc) return false;
    first.close_master();
    first.close_slave();
    char buf[16];
    (void)read_chars(h, buf, sizeof buf);
    const PortStatus status = port_status(h).value;
    return status.gone;
  }
  ~LostPty() {
    if (h != PortHandle::NONE) (void)port_close(h);
  }
};

termios settings_of(const std::string& path) {
  termios t{};
  const int fd = ::open(path.c_str(), O_RDWR | O_NOCTTY | O_NONBLOCK);
  if (fd >= 0) {
    (void)::tcgetattr(fd, &t);
    ::close(fd);
  }
  return t;
}

TEST(PortReopen, APtyByItsOwnNodeIsGoneForGoodWhenAnotherTerminalTakesItsNumber) {
  LostPty lost;
  ASSERT_TRUE(lost.first.ok());
  const std::string number = lost.first.slave_path();
  ASSERT_TRUE(lost.lose(lost.first.port_name()));
  // The system gives the lowest free number; other programs may take it first.
  std::vector<std::unique_ptr<PtyPair>> made;
  PtyPair* taker = nullptr;
  for (int i = 0; i < 32 && taker == nullptr; ++i) {
    made.push_back(std::make_unique<PtyPair>());
    if (made.back()->ok() && made.back()->slave_path() == number) taker = made.back().get();
  }
  if (taker == nullptr) GTEST_SKIP() << "another program took " << number;
  termios cooked{};
  ASSERT_EQ(::tcgetattr(taker->slave_fd(), &cooked), 0);
  cooked.c_lflag |= ICANON | ECHO;
  ASSERT_EQ(::tcsetattr(taker->slave_fd(), TCSANOW, &cooked), 0);

  EXPECT_EQ(port_reopen(lost.h), std::errc::permission_denied);
  const PortFailure& why = port_failure();
  EXPECT_EQ(why.kind, PortFailureKind::GONE_FOR_GOOD);
  EXPECT_FALSE(taker->slave_held_by_other());
  const termios after = settings_of(number);
  EXPECT_EQ(after.c_lflag & (ICANON | ECHO), static_cast<tcflag_t>(ICANON | ECHO));  // as it was
  const PortStatus status = port_status(lost.h).value;
  EXPECT_TRUE(status.gone);
}

TEST(PortReopen, ALinkComesBackWhenMadeAgainButNeverToATerminalWithASessionOnIt) {
  const fs::path dir = fs::temp_directory_path() / ("larkpin-link-" + std::to_string(::getpid()));
  fs::create_directories(dir);
  const fs::path link = dir / "ttyV0";
  LostPty lost;
  ASSERT_TRUE(lost.first.ok());
  fs::create_symlink(lost.first.slave_path(), link);
  ASSERT_TRUE(lost.lose(link.string()));

  // The link left as it was, and a new terminal by the old number behind it:
  // the number came round, the line did not come back.
  {
    std::vector<std::unique_ptr<PtyPair>> made;
    PtyPair* taker = nullptr;
    for (int i = 0; i < 32 && taker == nullptr; ++i) {
      made.push_back(std::make_unique<PtyPair>());
      if (made.back()->ok() && made.back()->slave_path() == fs::read_symlink(link).string())
        taker = made.back().get();
    }
    if (taker != nullptr) {
      EXPECT_EQ(port_reopen(lost.h), std::errc::no_such_file_or_directory);
      EXPECT_FALSE(taker->slave_held_by_other());
    } else {
      std::cout << "another program took the number first\n";
    }
  }

  // The link made again, to a terminal that a session has taken (a shell, a
  // tmux pane): a child that makes it its controlling terminal.
  PtyPair second;
  ASSERT_TRUE(second.ok());
  fs::remove(link);
  fs::create_symlink(second.slave_path(), link);
  int ready[2];
  ASSERT_EQ(::pipe(ready), 0);
  const pid_t child = ::fork();
  ASSERT_GE(child, 0);
  if (child == 0) {
    ::setsid();
    const int fd = ::open(second.slave_path().c_str(), O_RDWR);
    (void)::ioctl(fd, TIOCSCTTY, 0);
    (void)!::write(ready[1], "r", 1);
    for (;;) ::pause();
  }
  char r = 0;
  ASSERT_EQ(::read(ready[0], &r, 1), 1);
  ::close(ready[0]);
  ::close(ready[1]);
  const std::error_code refused = port_reopen(lost.h);
  const PortFailure& why = port_failure();  // this thread's, which nothing below changes
  ::kill(child, SIGKILL);
  ::waitpid(child, nullptr, 0);
  EXPECT_EQ(refused, std::errc::device_or_resource_busy);
  EXPECT_EQ(why.kind, PortFailureKind::IN_USE);
  EXPECT_EQ(why.holder_pid, static_cast<unsigned long>(child));
  EXPECT_FALSE(second.slave_held_by_other());

  // With the session gone it is a line that came back by its link, as socat
  // makes one again.
  EXPECT_FALSE(port_reopen(lost.h));
  EXPECT_FALSE(write_text(lost.h, "z").error);
  EXPECT_EQ(second.receive(5000, 1), "z");
  fs::remove_all(dir);
}

}  // namespace
