// The command line through the binary: wide rates, paths, options, and every
// reason a port does not open, with their exact streams and exit codes.
#include <gtest/gtest.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "platform/testing/pty_pair.hpp"
#include "tests/support/build_paths.hpp"
#include "tests/support/start_run.hpp"
#include "tests/support/telnet_peer.hpp"
#include "tests/support/temp_dir.hpp"
#include "tests/support/tmux_session.hpp"

namespace {

std::string larkpin() {
  return build_dir() + "/larkpin";
}

const std::string BANNER =
    "Larkpin version 1.5beta\n"
    "A full-screen serial terminal with XModem, YModem and ZModem file transfer\n";
const std::string USAGE =
    "\nLarkpin - usage is:\r\n\n\tLarkpin COMx:baudrate,parity,databits,stopbits\n\twhere:\n\t\t "
    "COMx     = COM1, COM2, or COM3\n\t\t baudrate = 300,1200,2400,4800,9600, or 19200\n\t\t "
    "parity   = N,O,E,M, or S\n\t\t databits = 5,6,7, or 8\n\t\t stopbits = 1 or 2\r\n\n"
    "Also: any other bit rate the device takes (115200, 460800, 1000000, ...);\n"
    "a device path as the port, case kept (/dev/ttyUSB0, /dev/serial/by-id/...);\n"
    "options before the port: --help --version --list --baud (larkpin --help).\n";
const std::string NO_TERMINAL =
    "\nLarkpin needs a terminal: standard input and output must both be one\n";

TEST(CommandLineRuns, StreamsAndExitCodes) {
  PtyPair pty;
  ASSERT_TRUE(pty.ok());
  TempDir dir;
  dir.write("plain", "not a device");
  const std::string& slave = pty.slave_path();
  const struct {
    std::string args;
    int code;
    std::string out;  // after the banner
    std::string err;
  } cases[] = {
      // Rejected fields and options: the usage text, what else is taken, the field.
      {"COM1:0,N,8,1", 1, USAGE + "bit rate: 0\n", ""},
      {"COM1:-1,N,8,1", 1, USAGE + "bit rate: -1\n", ""},
      {"COM1:,N,8,1", 1, USAGE + "bit rate: missing\n", ""},
      {"/dev/ttyUSB0:9600,N", 1, USAGE + "data bits: missing\n", ""},
      {"com1:9600,x,8,1", 1, USAGE + "parity: X\n", ""},
      {"COM1:9600,N,8,3", 1, USAGE + "stop bits: 3\n", ""},
      {"--bogus COM1:9600,N,8,1", 1, USAGE + "option: --bogus (unknown)\n", ""},
      {"-q", 1, USAGE + "option: -q (unknown)\n", ""},
      {"--version", 0, "", ""},
      {"-V COM1:9600,N,8,1", 0, "", ""},
      // Accepted: without a terminal the start ends before the port is opened.
      {pty.port_name() + ":115200,N,8,1", 1, "", NO_TERMINAL},
      {slave + ":460800,n,8,1", 1, "", NO_TERMINAL},
      {slave + ":1000000,E,7,2", 1, "", NO_TERMINAL},
      {"-- " + slave + ":57600,N,8,1", 1, "", NO_TERMINAL},
      {slave, 1, "", NO_TERMINAL},            // no settings: 115200,N,8,1
      {slave + ":9600", 1, "", NO_TERMINAL},  // a rate alone: N,8,1
      {"-b 9600 " + slave, 1, "", NO_TERMINAL},
      {"NOSUCH9:115200,N,8,1", 1, "", NO_TERMINAL},
      {"--baud=0 " + slave, 1, USAGE + "option: --baud=0 (value not accepted: 0)\n", ""},
      {"-b 96k " + slave, 1, USAGE + "option: -b (value not accepted: 96k)\n", ""},
      // A rate where the capture file's name goes.
      {slave + " 9600", 1,
       USAGE + "capture file: 9600 (only digits: for the bit rate write " + slave + ":9600)\n", ""},
      {slave + ":115200,N,8,1 9600", 1,
       USAGE + "capture file: 9600 (only digits: a bit rate goes in the port argument)\n", ""},
      // An option after the port, where the capture file's name goes or beyond it.
      {slave + " --echo", 1,
       USAGE + "--echo: an option after the port (options go before it: larkpin --echo PORT)\n",
       ""},
      {slave + " -b 9600", 1,
       USAGE + "-b: an option after the port (options go before it: larkpin -b 9600 PORT)\n", ""},
      {slave + " cap.log --baud=9600", 1,
       USAGE + "--baud=9600: an option after the port (options go before it: larkpin --baud=9600 "
               "PORT)\n",
       ""},
      // After "--" a name that starts with '-' is a capture file's.
      {"-- " + slave + " -cap.log", 1, "", NO_TERMINAL},
      // A port number that the lookup would take modulo 65536.
      {"tcp://127.0.0.1:99999:9600,N,8,1", 1,
       USAGE + "port name: tcp://127.0.0.1:99999 (port number 99999 is not 1 to 65535)\n", ""},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.args);
    const ProgramRun r = run_without_terminal(dir, c.args);
    EXPECT_EQ(r.code, c.code);
    EXPECT_EQ(r.out, BANNER + c.out);
    EXPECT_EQ(r.err, c.err);
  }
}

TEST(CommandLineRuns, TheTerminalLarkpinRunsInIsRefusedAsItsPort) {
  PtyPair pty;
  ASSERT_TRUE(pty.ok());
  TempDir dir;
  const std::string& slave = pty.slave_path();
  // Both streams on it, so that the terminal passes as the one Larkpin runs in.
  const std::string cmd = "cd " + dir.path() + " && TERM=xterm " + larkpin() + " " + slave +
                          ":9600,N,8,1 <" + slave + " >" + slave + " 2>err.txt";
  const int rc = std::system(cmd.c_str());
  EXPECT_EQ(WIFEXITED(rc) ? WEXITSTATUS(rc) : -1, 1);
  EXPECT_EQ(dir.read("err.txt"), "\nError opening port\n" + slave +
                                     ": the terminal Larkpin runs in, not a serial port\n");
}

TEST(CommandLineRuns, ANetworkPortWhoseSetUpFailsSaysWhy) {
  TelnetPeer peer(TelnetPeer::Mode::RFC2217);
  peer.refuse_com_port = true;
  TempDir dir;
  if (!tmux_available()) GTEST_SKIP() << "tmux is not installed";
  const ProgramRun r = run_on_terminal(dir, peer.name() + ":9600,N,8,1");
  EXPECT_EQ(r.code, 1);
  EXPECT_EQ(r.err, "\nBitrate error\n" + peer.name() +
                       ": the server refuses the COM-PORT-OPTION (for raw bytes, name the port "
                       "tcp://)\nPort setup error\n");
}

TEST(CommandLineRuns, HelpShowsUsageOptionsAndKeysOnStandardOutput) {
  TempDir dir;
  for (const char* option : {"--help", "-h"}) {
    SCOPED_TRACE(option);
    const ProgramRun r = run_without_terminal(dir, option);
    EXPECT_EQ(r.code, 0);
    EXPECT_EQ(r.err, "");
    ASSERT_EQ(r.out.rfind(BANNER + USAGE + "\nOptions:\n", 0), 0u) << r.out;
    for (const char* line :
         {"\n  -h, --help             show this help and end\n",
          "\n  -V, --version          show the version and end\n",
          "\n  -l, --list             list the serial ports and who holds them, and end\n",
          "\n  -b, --baud=RATE        bit rate, over the port argument's (-b 9600 PORT)\n",
          "\nPORT:RATE alone opens at RATE,N,8,1; -b RATE sets the rate over every other.\n",
          "\n      --utf8 ",
          "\n      --backspace=del|bs ",
          "\n      --scrollback=N ",
          "\nKeys:\n",
          "\n  Alt-X    end Larkpin (asks first)\n",
          "\n  Alt-D ",
          "\n  PgDn ",
          "\n  PgUp ",
          "\n  Alt-A ",
          "\n  Alt-F ",
          "\n  Alt-S ",
          "\n  Alt-P ",
          "\n  Alt-H ",
          "\n  Alt-B ",
          "\n  Arrows ",
          "\n  F1-F12 ",
          "\n  Alt-L ",
          "\n  Alt-K ",
          "\n  Alt-E ",
          "\n  Alt-T ",
          "\n  Alt-V ",
          "\n  Alt-C ",
          "\n      --flow=rts|xon|none ",
          "\n      --enter=cr|lf|crlf ",
          "\n      --echo ",
          "\n      --lf-crlf ",
          "\n      --cr-crlf ",
          "\n      --cr-ignore ",
          "\n      --timestamp[=delta] ",
          "\n      --capture-timestamps ",
          "\n      --wait ",
          "\nunix:PATH (a UNIX socket, as QEMU's -serial unix:PATH,server).\n",
          "\nA port without settings opens at 115200,N,8,1. A NAME alone opens the profile\n"})
      EXPECT_NE(r.out.find(line), std::string::npos) << line;
    for (std::size_t at = 0, end; (end = r.out.find('\n', at)) != std::string::npos; at = end + 1)
      EXPECT_LE(end - at, 80u) << "a help line wider than 80 columns: "
                               << r.out.substr(at, end - at);
    // Every line of the key list, a key's third line too, is indented under its key.
    const std::size_t keys = r.out.find("\nKeys:\n");
    ASSERT_NE(keys, std::string::npos);
    for (std::size_t at = keys + 7, end; (end = r.out.find('\n', at)) != std::string::npos;
         at = end + 1)
      EXPECT_EQ(r.out.compare(at, 2, "  "), 0)
          << "a key line not indented: " << r.out.substr(at, end - at);
  }
}

// A start that cannot run for want of a terminal leaves the device as it was:
// its rate, its format, its flow control and its raw mode.
TEST(CommandLineRuns, WithoutATerminalTheDeviceIsNotTouched) {
  PtyPair pty;
  ASSERT_TRUE(pty.ok());
  TempDir dir;
  ASSERT_EQ(std::system(("stty -F " + pty.slave_path() + " 1200 cs8 -parenb icanon echo").c_str()),
            0);
  const std::string before = command_output("stty -a -F " + pty.slave_path());
  for (const std::string& args : {pty.slave_path() + ":2400,E,7,2",
                                  "--flow=rts " + pty.slave_path(), pty.slave_path() + ":600"}) {
    SCOPED_TRACE(args);
    const ProgramRun r = run_without_terminal(dir, args);
    EXPECT_EQ(r.code, 1);
    EXPECT_EQ(r.err, NO_TERMINAL);
    EXPECT_EQ(command_output("stty -a -F " + pty.slave_path()), before);
  }
}

// Ports that do not open, each with its reason: on a terminal, since without one
// the start ends before any port is opened.
TEST(CommandLineRuns, PortsThatDoNotOpenSayWhy) {
  if (!tmux_available()) GTEST_SKIP() << "tmux is not installed";
  PtyPair pty;
  ASSERT_TRUE(pty.ok());
  TempDir dir;
  dir.write("plain", "not a device");
  std::filesystem::create_directories(dir.path("larkpin"));
  dir.write("larkpin/config", "[board]\nport = " + pty.slave_path() + "\n");
  const std::string& slave = pty.slave_path();
  const struct {
    std::string args;
    std::string err;
    std::string shown = "";  // on the screen (standard output), when not empty
  } cases[] = {
      {"NOSUCH9:115200,N,8,1", "\nError opening port\nNOSUCH9: no such device (ports found: run " +
                                   larkpin() + " --list)\n"},
      {"/dev/ttyUSB99:115200,N,8,1",
       "\nError opening port\n/dev/ttyUSB99: no such device (ports found: run " + larkpin() +
           " --list)\n"},
      // A word that is neither a port nor a profile is told as typed.
      {"bord", "\nError opening port\nbord: no port or profile has that name (ports found: run " +
                   larkpin() + " --list)\n"},
      // Longer than a device name: still a mistyped profile, told as typed.
      {"nosuchprofile",
       "\nError opening port\nnosuchprofile: no port or profile has that name (ports found: "
       "run " +
           larkpin() + " --list)\n"},
      {"./plain:115200,N,8,1", "\nError opening port\n./plain: not a terminal device\n"},
      {"/dev/null:9600,N,8,1", "\nError opening port\n/dev/null: not a terminal device\n"},
      {"NULL:9600,N,8,1", "\nError opening port\n/dev/null: not a terminal device\n"},
      {"/dev/tty:9600,N,8,1",
       "\nError opening port\n/dev/tty: the terminal Larkpin runs in, not a serial port\n"},
      // A pty keeps 8 data bits and no parity: the line set-up says what it refused.
      {slave + ":1000000,E,7,2", "\nPort setup error\n",
       slave + ": the device does not take 7 data bits or even parity (it keeps 8N1)"},
      {slave + ":9600,O,8,1", "\nPort setup error\n",
       slave + ": the device does not take odd parity (it keeps 8N1)"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.args);
    const ProgramRun r = run_on_terminal(dir, c.args);
    EXPECT_EQ(r.code, 1);
    EXPECT_EQ(r.err, c.err);
    EXPECT_NE(r.out.find("A full-screen serial terminal"), std::string::npos) << r.out;
    if (!c.shown.empty()) {
      EXPECT_NE(r.out.find("Line characteristics error"), std::string::npos) << r.out;
      EXPECT_NE(r.out.find(c.shown), std::string::npos) << r.out;
    }
  }
}

TEST(CommandLineRuns, PermissionDeniedSaysWhyForAnUnprivilegedUser) {
  if (::geteuid() != 0 || !have("setpriv") || !tmux_available())
    GTEST_SKIP() << "needs root, setpriv and tmux";
  PtyPair pty;
  ASSERT_TRUE(pty.ok());
  TempDir dir;
  const ProgramRun r = run_on_terminal(dir, pty.slave_path() + ":115200,N,8,1",
                                       "setpriv --reuid=65534 --regid=65534 --clear-groups ");
  EXPECT_EQ(r.code, 1);
  EXPECT_EQ(r.err, "\nError opening port\n" + pty.slave_path() +
                       ": Permission denied (is your user in the dialout group?)\n");
}

// A capture the user may not create is refused with the folder that stops it.
TEST(CommandLineRuns, ACaptureInAFolderTheUserCannotWriteSaysWhy) {
  if (::geteuid() != 0 || !have("setpriv") || !tmux_available())
    GTEST_SKIP() << "needs root, setpriv and tmux";
  PtyPair pty;
  ASSERT_TRUE(pty.ok());
  TempDir dir;
  namespace fs = std::filesystem;
  fs::create_directory(dir.path("shut"));
  fs::permissions(dir.path(),
                  fs::perms::owner_all | fs::perms::others_read | fs::perms::others_exec);
  fs::permissions(dir.path("shut"),
                  fs::perms::owner_all | fs::perms::others_read | fs::perms::others_exec);
  fs::permissions(
      pty.slave_path(),
      fs::perms::all & ~(fs::perms::owner_exec | fs::perms::group_exec | fs::perms::others_exec));
  const ProgramRun r = run_on_terminal(dir, pty.slave_path() + ":115200,N,8,1 shut/cap.log",
                                       "setpriv --reuid=65534 --regid=65534 --clear-groups ");
  EXPECT_EQ(r.code, 1);
  EXPECT_EQ(r.err, "\nErr: shut/cap.log\nPermission denied (the folder shut)\n");
}

// A capture file that cannot be written is refused before the port is touched: a
// read-only one (kept also from root, as the parameter file is), a directory, a
// missing folder.
TEST(CommandLineRuns, ARefusedCaptureFileLeavesTheDeviceAsItWas) {
  if (!tmux_available()) GTEST_SKIP() << "tmux is not installed";
  PtyPair pty;
  ASSERT_TRUE(pty.ok());
  TempDir dir;
  dir.write("kept.log", "old\n");
  namespace fs = std::filesystem;
  fs::permissions(dir.path("kept.log"),
                  fs::perms::owner_read | fs::perms::group_read | fs::perms::others_read);
  fs::create_directory(dir.path("folder"));
  ASSERT_EQ(std::system(("stty -F " + pty.slave_path() + " 1200 cs8 -parenb icanon echo").c_str()),
            0);
  const std::string before = command_output("stty -a -F " + pty.slave_path());
  const struct {
    const char* capture;
    const char* err;
  } cases[] = {
      {"kept.log", "\nErr: kept.log\nPermission denied\n"},
      {"folder", "\nErr: folder\nIs a directory\n"},
      {"no/such/cap.log", "\nErr: no/such/cap.log\nThe folder no/such does not exist\n"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.capture);
    const ProgramRun r =
        run_on_terminal(dir, pty.slave_path() + ":9600,N,8,1 " + std::string(c.capture));
    EXPECT_EQ(r.code, 1);
    EXPECT_EQ(r.err, c.err);
    EXPECT_EQ(command_output("stty -a -F " + pty.slave_path()), before);
  }
  EXPECT_EQ(dir.read("kept.log"), "old\n");
}

// --- with Larkpin running in tmux ---

class RunningLarkpin : public ::testing::Test {
 protected:
  void SetUp() override {
    if (!tmux_available()) GTEST_SKIP() << "tmux is not installed";
  }
  // Starts Larkpin in tmux on port; its process id is in the file "pid".
  std::unique_ptr<TmuxSession> start(const std::string& port) {
    auto t = std::make_unique<TmuxSession>("cd " + dir_.path() + " && echo $$ > pid && exec " +
                                           larkpin() + " " + port);
    EXPECT_TRUE(t->wait_for_text("Alt-X will end this program")) << t->screen();
    return t;
  }
  void quit(TmuxSession& t) {
    t.keys("M-x");
    ASSERT_TRUE(t.wait_for_text("Exit Larkpin? Yes"));
    t.keys("Enter");
    ASSERT_TRUE(t.wait_for([&](const std::string&) { return !t.alive(); }));
  }
  // The line of a --list run (with --all: --list --all) that names path ("" when
  // none does).
  std::string listed(const std::string& path, bool all = false) {
    const ProgramRun r = run_without_terminal(dir_, all ? "--list --all" : "--list");
    EXPECT_EQ(r.code, 0);
    EXPECT_EQ(r.err, "");
    const std::size_t at = r.out.find("  " + path + "\n") != std::string::npos
                               ? r.out.find("  " + path + "\n")
                               : r.out.find("  " + path + "  ");
    if (at == std::string::npos) return "";
    return r.out.substr(at, r.out.find('\n', at) - at);
  }
  TempDir dir_;
};

TEST_F(RunningLarkpin, AHeldPortNamesItsHolderAndIsListedInUse) {
  PtyPair pty;
  ASSERT_TRUE(pty.ok());
  // A pseudo-terminal a program made and no session runs on is one to open: it
  // is listed with the program on its master side, this test.
  const std::string maker = "  held by tests_session (PID " + std::to_string(::getpid()) + ")";
  EXPECT_EQ(listed(pty.slave_path()), "  " + pty.slave_path() + maker);
  EXPECT_EQ(listed(pty.slave_path(), true), "  " + pty.slave_path() + maker);
  auto t = start(pty.slave_path() + ":115200,N,8,1");
  const std::string pid = dir_.read("pid").substr(0, dir_.read("pid").find('\n'));
  EXPECT_EQ(listed(pty.slave_path()),
            "  " + pty.slave_path() + maker + "  in use (PID " + pid + ")");
  const ProgramRun r = run_on_terminal(dir_, pty.port_name() + ":9600,N,8,1");
  EXPECT_EQ(r.code, 1);
  EXPECT_NE(r.out.find(BANNER.substr(BANNER.find('\n') + 1, 20)), std::string::npos) << r.out;
  EXPECT_EQ(r.err, "\nError opening port\n" + pty.slave_path() +
                       ": in use by another program (PID " + pid + ")\n");
  EXPECT_EQ(listed(pty.slave_path(), true), listed(pty.slave_path()));
  quit(*t);
  EXPECT_EQ(listed(pty.slave_path()), "  " + pty.slave_path() + maker);
  EXPECT_EQ(listed(pty.slave_path(), true), "  " + pty.slave_path() + maker);
}

// A host whose text waits on the line before Larkpin starts: the start-up's
// lines come whole, before any of it, and name the key that ends the program in
// the mode in force.
TEST_F(RunningLarkpin, TheStartUpLinesComeWholeBeforeTheHostsText) {
  const struct {
    const char* options;
    const char* line;
    const char* quit_keys;
  } modes[] = {{"", "Alt-X will end this program", "M-x"},
               {"--command-key=C-a ", "Ctrl-A X will end this program", "C-a x"}};
  for (const auto& m : modes) {
    // The order depends on no thread's timing: two starts a mode are as good as many.
    for (int run = 0; run < 2; ++run) {
      SCOPED_TRACE(std::string(m.options) + "run " + std::to_string(run));
      PtyPair pty;
      ASSERT_TRUE(pty.ok());
      ASSERT_TRUE(pty.send("login: "));
      TmuxSession t("cd " + dir_.path() + " && exec " + larkpin() + " " + m.options +
                    pty.slave_path() + ":115200,N,8,1");
      ASSERT_TRUE(t.wait_for([](const std::string& s) {
        return s.find("will end this program") != std::string::npos &&
               s.find("login:") != std::string::npos;
      })) << t.screen();
      const std::string screen = t.screen();
      std::vector<std::string> rows;
      for (std::size_t at = 0, end; (end = screen.find('\n', at)) != std::string::npos;
           at = end + 1)
        rows.push_back(screen.substr(at, screen.find_last_not_of(' ', end - 1) + 1 - at));
      ASSERT_GE(rows.size(), 4u) << screen;
      EXPECT_EQ(rows[0], "Larkpin version 1.5beta") << screen;
      EXPECT_EQ(rows[2], m.line) << screen;
      EXPECT_EQ(rows[3], "login:") << screen;
      t.keys(m.quit_keys);
      ASSERT_TRUE(t.wait_for_text("Exit Larkpin? Yes")) << t.screen();
      t.keys("Enter");
      ASSERT_TRUE(t.wait_for([&](const std::string&) { return !t.alive(); })) << t.screen();
    }
  }
}

class SocatLink : public RunningLarkpin, public ::testing::WithParamInterface<const char*> {
 protected:
  void SetUp() override {
    RunningLarkpin::SetUp();
    if (IsSkipped()) return;
    if (!have("socat")) GTEST_SKIP() << "socat is not installed";
    const std::string cmd = "socat PTY,raw,echo=0,link=" + dir_.path("ttyLink") +
                            " PTY,raw,echo=0,link=" + dir_.path("ttyPeer") +
                            " >/dev/null 2>&1 & echo $! > " + dir_.path("socat.pid");
    ASSERT_EQ(std::system(cmd.c_str()), 0);
    for (int i = 0; i < 200 && !std::filesystem::exists(dir_.path("ttyPeer")); ++i)
      std::this_thread::sleep_for(std::chrono::milliseconds(25));
    ASSERT_TRUE(std::filesystem::exists(dir_.path("ttyLink")));
    ASSERT_TRUE(std::filesystem::exists(dir_.path("ttyPeer")));
  }
  void TearDown() override {
    if (std::filesystem::exists(dir_.path("socat.pid")))
      std::system(("kill $(cat " + dir_.path("socat.pid") + ")").c_str());
  }
};

TEST_P(SocatLink, LarkpinOnTheLinkRunsAtTheRateGiven) {
  const std::string rate = GetParam();
  auto t = start("./ttyLink:" + rate + ",N,8,1");
  EXPECT_NE(command_output("stty -F " + dir_.path("ttyLink")).find("speed " + rate + " baud"),
            std::string::npos);
  std::system(("printf 'hello from the far end' > " + dir_.path("ttyPeer")).c_str());
  EXPECT_TRUE(t->wait_for_text("hello from the far end")) << t->screen();
  quit(*t);
}

// The list on a machine with a socat pair and a Larkpin in a tmux pane on one
// side of it: the pair is shown with socat, the pane's terminal (a session's)
// is not, and with --all it is, marked.
TEST_F(SocatLink, TheListShowsThePairAndLeavesOutTerminalSessions) {
  const std::string link = std::filesystem::canonical(dir_.path("ttyLink")).string();
  const std::string peer = std::filesystem::canonical(dir_.path("ttyPeer")).string();
  const std::string socat_pid = dir_.read("socat.pid").substr(0, dir_.read("socat.pid").find('\n'));
  const std::string held = "  held by socat (PID " + socat_pid + ")";
  // (A lock some other program keeps on a terminal of the same number in a
  // private /dev/pts may add "in use" here: only the start is compared.)
  const auto starts = [](const std::string& line, const std::string& with) {
    return line.rfind(with, 0) == 0;
  };
  EXPECT_PRED2(starts, listed(peer), "  " + peer + held);
  auto t = std::make_unique<TmuxSession>("cd " + dir_.path() +
                                         " && tty > pane && echo $$ > pid && exec " + larkpin() +
                                         " ./ttyLink:115200,N,8,1");
  ASSERT_TRUE(t->wait_for_text("Alt-X will end this program")) << t->screen();
  const std::string pane = dir_.read("pane").substr(0, dir_.read("pane").find('\n'));
  const std::string pid = dir_.read("pid").substr(0, dir_.read("pid").find('\n'));
  EXPECT_EQ(listed(link), "  " + link + held + "  in use (PID " + pid + ")");
  EXPECT_PRED2(starts, listed(peer), "  " + peer + held);
  EXPECT_EQ(listed(pane), "");
  EXPECT_EQ(listed(pane, true), "  " + pane + "  terminal of larkpin (PID " + pid + ")");
  const ProgramRun r = run_without_terminal(dir_, "--list");
  EXPECT_NE(r.out.find("of terminal sessions not shown: larkpin --list --all)\n"),
            std::string::npos)
      << r.out;
  quit(*t);
}

INSTANTIATE_TEST_SUITE_P(Rates, SocatLink, ::testing::Values("115200", "460800", "1000000"),
                         [](const auto& info) { return "rate_" + std::string(info.param); });

}  // namespace
