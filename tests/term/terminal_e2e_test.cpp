// Larkpin end to end: in tmux on one side of a pseudo-terminal pair, the test
// playing the far end on the other; and the start-up failures without a terminal.
#include <gtest/gtest.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <string>

#include "platform/testing/pty_pair.hpp"
#include "platform/testing/special_files.hpp"
#include "tests/support/build_paths.hpp"
#include "tests/support/fake_com.hpp"
#include "tests/support/start_run.hpp"
#include "tests/support/temp_dir.hpp"
#include "tests/support/tmux_session.hpp"

namespace {

std::string larkpin() {
  return build_dir() + "/larkpin";
}

class LarkpinSession : public ::testing::Test {
 protected:
  void SetUp() override {
    if (!tmux_available()) GTEST_SKIP() << "tmux is not installed";
    ASSERT_TRUE(pty_.ok());
  }
  // Starts Larkpin in tmux on the pty, in the temporary directory.
  std::unique_ptr<TmuxSession> start(const std::string& extra = " cap.log") {
    const std::string d = dir_.path();
    auto t = std::make_unique<TmuxSession>(
        "cd " + d + " && stty -g > before && " + larkpin() + " " + pty_.port_name() +
        ":9600,N,8,1" + extra + "; echo rc=$? > rc; stty -g > after; echo ENDED; sleep 600");
    EXPECT_TRUE(t->wait_for_text("Alt-X will end this program")) << t->screen();
    return t;
  }
  PtyPair pty_;
  TempDir dir_;
};

TEST_F(LarkpinSession, ShowsWhatArrivesCapturesItAndSendsKeys) {
  dir_.write("cap.log", "earlier run\n");
  std::string modem(492, '\0');
  modem.replace(0, 6, "ATZ^M~");  // the init string, sent once at start
  dir_.write("larkpin.prm", modem);
  auto t = start();
  EXPECT_EQ(pty_.receive(5000, 4), "ATZ\r");
  const std::string s = t->screen();
  EXPECT_NE(s.find("Larkpin version 1.5beta"), std::string::npos);

  std::string sent = "\x1b[2J\x1b[H\x1b[1;33;44mColour\x1b[0m plain\r\n";
  for (int i = 0; i < 2000; ++i) sent += "line " + std::to_string(i) + " of the burst\r\n";
  sent += "\x1b[10;20Hthe end marker";
  ASSERT_TRUE(pty_.send(sent));
  ASSERT_TRUE(t->wait_for_text("the end marker"));

  t->text("hi!");
  t->keys("C-c Up F1 Enter");  // the host's sequences
  EXPECT_EQ(pty_.receive(5000, 12), "hi!\x03\x1b[A\x1bOP\r");

  t->keys("M-p");  // Alt-P saves the parameters
  t->keys("M-x");
  ASSERT_TRUE(t->wait_for_text("Exit Larkpin? Yes"));
  t->keys("Enter");
  ASSERT_TRUE(t->wait_for_text("ENDED"));
  EXPECT_EQ(dir_.read("rc"), "rc=0\n");
  EXPECT_EQ(dir_.read("after"), dir_.read("before"));
  EXPECT_EQ(dir_.read("cap.log"), "earlier run\n" + sent);  // appended, byte for byte
  EXPECT_EQ(dir_.read("larkpin.prm"), modem);
  EXPECT_EQ(pty_.receive(300, 1), "");  // the init string went out once only
}

TEST_F(LarkpinSession, EscTwiceAtTheExitPromptKeepsRunning) {
  auto t = start("");
  t->keys("M-x");
  ASSERT_TRUE(t->wait_for_text("Exit Larkpin? Yes"));
  t->keys("Escape");
  ASSERT_TRUE(t->wait_for(
      [](const std::string& s) { return s.find("Exit Larkpin?    ") != std::string::npos; }));
  t->keys("Escape");
  ASSERT_TRUE(t->wait_for(
      [](const std::string& s) { return s.find("Exit Larkpin?") == std::string::npos; }));
  ASSERT_TRUE(pty_.send("still here\r\n"));
  ASSERT_TRUE(t->wait_for_text("still here"));
  t->text("k");
  EXPECT_EQ(pty_.receive(5000, 1), "k");
  t->keys("M-x");
  ASSERT_TRUE(t->wait_for_text("Exit Larkpin? Yes"));
  t->text("y");
  t->keys("Enter");
  ASSERT_TRUE(t->wait_for_text("ENDED"));
  EXPECT_EQ(dir_.read("rc"), "rc=0\n");
}

TEST_F(LarkpinSession, ACaptureFileEmptiedByAnotherProgramGetsNoHole) {
  dir_.write("cap.log", "earlier run\n");
  auto t = start();
  ASSERT_TRUE(pty_.send("before the cut\r\n"));
  ASSERT_TRUE(t->wait_for_text("before the cut"));
  ASSERT_TRUE(t->wait_for([&](const std::string&) {
    return dir_.read("cap.log") == "earlier run\nbefore the cut\r\n";
  }));
  std::filesystem::resize_file(dir_.path("cap.log"), 0);  // ": > cap.log"
  ASSERT_TRUE(pty_.send("after the cut\r\n"));
  ASSERT_TRUE(t->wait_for_text("after the cut"));
  t->keys("M-x");
  ASSERT_TRUE(t->wait_for_text("Exit Larkpin? Yes"));
  t->keys("Enter");
  ASSERT_TRUE(t->wait_for_text("ENDED"));
  EXPECT_EQ(dir_.read("cap.log"), "after the cut\r\n");
}

// --- start-up failures ---

const char* BANNER = "Larkpin version 1.5beta\n";

// Without a terminal only the command line is looked at: nothing is opened.
TEST(StartUpFailures, WithoutATerminalNothingIsOpened) {
  PtyPair pty;
  ASSERT_TRUE(pty.ok());
  TempDir dir;
  const std::string port = pty.port_name() + ":9600,N,8,1";
  const std::string usage =
      "\nLarkpin - usage is:\r\n\n\tLarkpin COMx:baudrate,parity,databits,stopbits\n\twhere:\n\t\t "
      "COMx     = COM1, COM2, or COM3\n\t\t baudrate = 300,1200,2400,4800,9600, or 19200\n\t\t "
      "parity   = N,O,E,M, or S\n\t\t databits = 5,6,7, or 8\n\t\t stopbits = 1 or 2\r\n\n"
      "Also: any other bit rate the device takes (115200, 460800, 1000000, ...);\n"
      "a device path as the port, case kept (/dev/ttyUSB0, /dev/serial/by-id/...);\n"
      "options before the port: --help --version --list --baud (larkpin --help).\n";
  const std::string no_terminal =
      "\nLarkpin needs a terminal: standard input and output must both be one\n";
  struct Case {
    std::string args;
    int code;
    std::string out_tail;  // after the banner's two lines
    std::string err;
  } cases[] = {
      {"", 1, usage, ""},
      {port + " a b", 1, usage + "too many arguments\n", ""},
      {"COM1:0,N,8,1", 1, usage + "bit rate: 0\n", ""},
      {"NOSUCH9:9600,N,8,1", 1, "", no_terminal},
      {port + " cap.log", 1, "", no_terminal},
  };
  for (const auto& c : cases) {
    const ProgramRun r = run_without_terminal(dir, c.args);
    EXPECT_EQ(r.code, c.code) << c.args;
    ASSERT_GE(r.out.size(), std::string(BANNER).size()) << c.args;
    EXPECT_EQ(r.out.substr(0, std::string(BANNER).size()), BANNER);
    const std::size_t second = r.out.find('\n') + 1;
    const std::size_t tail = r.out.find('\n', second) + 1;
    EXPECT_EQ(r.out.substr(tail), c.out_tail) << c.args;
    EXPECT_EQ(r.err, c.err) << c.args;
  }
  // The capture file was not created, and the port was not held.
  EXPECT_FALSE(std::filesystem::exists(dir.path("cap.log")));
}

// On a terminal each port and capture that cannot be opened is told, on
// standard error, with its reason.
TEST(StartUpFailures, MessagesOnATerminal) {
  if (!tmux_available()) GTEST_SKIP() << "tmux is not installed";
  PtyPair pty;
  ASSERT_TRUE(pty.ok());
  TempDir dir;
  std::filesystem::create_directory(dir.path("adir"));
  ASSERT_TRUE(make_fifo(dir.path("afifo")));  // a capture nobody reads would stall
  const std::string port = pty.port_name() + ":9600,N,8,1";
  const struct {
    std::string args;
    std::string err;
  } cases[] = {
      {"NOSUCH9:9600,N,8,1", "\nError opening port\nNOSUCH9: no such device (ports found: run " +
                                 larkpin() + " --list)\n"},
      {"rfc2217://127.0.0.1:1:9600,N,8,1",
       "\nError opening port\nrfc2217://127.0.0.1:1: Connection refused\n"},
      // Each capture that cannot be opened with its reason on a second line.
      {port + " adir", "\nErr: adir\nIs a directory\n"},
      {port + " afifo", "\nErr: afifo\nNot a regular file (a FIFO)\n"},
      {port + " no/such/cap.log", "\nErr: no/such/cap.log\nThe folder no/such does not exist\n"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.args);
    const ProgramRun r = run_on_terminal(dir, c.args);
    EXPECT_EQ(r.code, 1) << r.out;
    EXPECT_EQ(r.err, c.err);
  }
}

// A device that is not a terminal is a capture file like any other.
TEST_F(LarkpinSession, ADeviceIsACaptureFileLikeAnyOther) {
  auto t = start(" /dev/null");
  t->keys("M-x");
  ASSERT_TRUE(t->wait_for_text("Exit Larkpin? Yes")) << t->screen();
  t->keys("Enter");
  ASSERT_TRUE(t->wait_for_text("ENDED")) << t->screen();
}

TEST(StartUpFailures, APortHeldByAnotherProgramDoesNotOpen) {
  if (!tmux_available()) GTEST_SKIP() << "tmux is not installed";
  PtyPair pty;
  ASSERT_TRUE(pty.ok());
  TempDir dir;
  PortHandle held;
  ASSERT_FALSE(open_port_as(pty.port_name().c_str(), &held));
  const ProgramRun r = run_on_terminal(dir, pty.port_name() + ":9600,N,8,1");
  EXPECT_EQ(r.code, 1);
  EXPECT_EQ(r.err, "\nError opening port\n" + pty.slave_path() +
                       ": in use by another program (PID " + std::to_string(::getpid()) + ")\n");
  (void)port_close(held);
}

}  // namespace
