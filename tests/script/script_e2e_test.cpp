// Scripts and the run without a screen, end to end: Larkpin started with its
// standard input and output on files (no terminal), on a pseudo-terminal pair
// whose far side is the test itself, lrzsz, or a far side of the project's own
// (tools/board_far_side, tools/virtual_modem) for the examples.
#include <gtest/gtest.h>
#include <termios.h>

#include <atomic>
#include <chrono>
#include <csignal>
#include <cstdlib>
#include <filesystem>
#include <string>
#include <thread>
#include <vector>

#include "platform/testing/child_process.hpp"
#include "platform/testing/pty_pair.hpp"
#include "platform/testing/socat_link.hpp"
#include "tests/support/build_paths.hpp"
#include "tests/support/temp_dir.hpp"

namespace {

using Clock = std::chrono::steady_clock;

// Larkpin run by a shell in dir, its standard streams on files; finished()
// once it has ended. A run is never left behind: the shell's timeout ends it.
struct BatchRun {
  TempDir dir;
  std::thread shell;
  int status = -1;
  std::atomic<bool> ended{false};

  void start(const std::string& args, const std::string& input = "", const std::string& env = "") {
    dir.write("in", input);
    // timeout passes SIGINT and SIGTERM on to Larkpin.
    const std::string cmd = "cd " + dir.path() + " || exit 1; " + env + " timeout -s KILL 150 " +
                            build_dir() + "/larkpin " + args +
                            " < in > out 2> err & echo $! > pid; wait $!; echo $? > rc";
    shell = std::thread([this, cmd] {
      (void)std::system(cmd.c_str());
      ended = true;
    });
  }
  // Waits for the end; the exit status, or -1 when it did not come in time.
  int finish(int seconds = 150) {
    const auto end = Clock::now() + std::chrono::seconds(seconds);
    while (!ended && Clock::now() < end) std::this_thread::sleep_for(std::chrono::milliseconds(20));
    if (shell.joinable()) shell.join();
    const std::string rc = dir.read("rc");
    return rc.empty() ? -1 : std::atoi(rc.c_str());
  }
  std::string out() const { return dir.read("out"); }
  std::string err() const { return dir.read("err"); }
  // A test that ends early (a failed assertion) ends its run too, rather than
  // waiting out the shell's time limit.
  // The pid is timeout's: a SIGKILL to it would leave Larkpin running on its
  // own, so it gets SIGTERM, which it passes on to Larkpin, and a SIGKILL only
  // if the run has not ended 10 s later.
  ~BatchRun() {
    const std::string pid = dir.read("pid");
    if (!ended && !pid.empty()) {
      (void)::kill(std::atoi(pid.c_str()), SIGTERM);
      const auto end = Clock::now() + std::chrono::seconds(10);
      while (!ended && Clock::now() < end)
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
      if (!ended) (void)::kill(std::atoi(pid.c_str()), SIGKILL);
    }
    if (shell.joinable()) shell.join();
  }
};

// Waits until Larkpin holds the slave (it has opened the port).
bool wait_held(const PtyPair& pty, int seconds = 60) {
  const auto end = Clock::now() + std::chrono::seconds(seconds);
  while (Clock::now() < end) {
    if (pty.slave_exclusive()) return true;
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
  }
  return false;
}

// What the master receives until text has come, within seconds.
std::string receive_until(PtyPair& pty, const std::string& text, int seconds = 60) {
  std::string got;
  const auto end = Clock::now() + std::chrono::seconds(seconds);
  while (got.find(text) == std::string::npos && Clock::now() < end) got += pty.receive(200);
  return got;
}

std::string lrzsz_shim_env() {
  return "LD_PRELOAD=" + build_dir() + "/liblarkpin_noflush.so";
}

TEST(ScriptE2e, ExamplesRunAgainstTheirFarSides) {
  if (!have("rb") || !have("socat")) GTEST_SKIP() << "lrzsz or socat is not installed";
  const struct {
    const char* example;
    const char* far_side;  // the program and its arguments, with the port file after
    const char* env;
    int status;
    const char* said;  // a line of the script's on standard error
  } cases[] = {
      {"uboot.lua", "board_far_side uboot --files far", "IMAGE=image.bin", 0,
       "U-Boot took 70000 bytes"},
      {"linux_login.lua", "board_far_side linux", "", 0, "board: Linux board 6.1.0-18-armmp"},
      {"linux_login.lua", "board_far_side linux", "BOARD_PASSWORD=wrong", 1, "login failed"},
      {"at_modem.lua", "virtual_modem", "", 0, "connected at 9600"},
      {"at_modem.lua", "virtual_modem", "NUMBER=111", 1, "call failed: BUSY"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(std::string(c.example) + " " + c.env);
    BatchRun r;
    std::string image(70000, '\0');
    for (std::size_t i = 0; i < image.size(); ++i) image[i] = static_cast<char>(i * 131 % 251);
    r.dir.write("image.bin", image);
    std::filesystem::create_directory(r.dir.path("far"));
    ASSERT_EQ(std::system(("cd " + r.dir.path() + " || exit 1; " + build_dir() + "/" + c.far_side +
                           " --port-file port --log far.log & echo $! > far.pid")
                              .c_str()),
              0);
    std::string port;
    for (int i = 0; i < 500 && port.empty(); ++i) {
      port = r.dir.read("port");
      if (port.empty()) std::this_thread::sleep_for(std::chrono::milliseconds(20));
    }
    ASSERT_FALSE(port.empty());
    port.pop_back();
    r.start("--script=" + source_dir() + "/examples/" + c.example + " " + port + ":115200", "",
            c.env);
    const int status = r.finish();
    (void)std::system(("kill $(cat " + r.dir.path("far.pid") + ") 2>/dev/null").c_str());
    EXPECT_EQ(status, c.status) << r.err() << "\n--- far side:\n" << r.dir.read("far.log");
    EXPECT_NE(r.err().find(c.said), std::string::npos) << r.err();
    // Its own lines are not the host's text.
    EXPECT_EQ(r.out().find("Larkpin version"), std::string::npos);
    EXPECT_EQ(r.out().find("Script "), std::string::npos);
    if (std::string(c.example) == "uboot.lua") {
      EXPECT_EQ(r.dir.read("far/image.bin"), image);
    }
  }
}

TEST(ScriptE2e, BatchFromAPipeGivesExactlyTheReceivedBytes) {
  PtyPair pty;
  ASSERT_TRUE(pty.ok());
  BatchRun r;
  r.dir.write("t.lua",
              "assert(expect('READY', {timeout = 60}))\n"
              "assert(expect('\\0\\255END', {timeout = 60}))\n"
              "exit(7)\n");
  // No --batch: a script with standard input and output not a terminal.
  r.start("--script=t.lua " + pty.port_name() + ":115200", "from stdin\n");
  ASSERT_TRUE(wait_held(pty));
  EXPECT_NE(receive_until(pty, "from stdin\n").find("from stdin\n"), std::string::npos);
  std::string sent = "READY\r\n";
  for (int b = 0; b < 256; ++b) sent += static_cast<char>(b);
  sent += std::string("\0\xff", 2) + "END";
  ASSERT_TRUE(pty.send(sent));
  EXPECT_EQ(r.finish(), 7) << r.err();
  EXPECT_EQ(r.out(), sent);  // byte for byte, nothing of Larkpin's own
  EXPECT_NE(r.err().find("Script t.lua ended: exit 7"), std::string::npos) << r.err();
  EXPECT_NE(r.err().find("Larkpin version"), std::string::npos);
}

TEST(ScriptE2e, AProfileNamesTheScript) {
  PtyPair pty;
  ASSERT_TRUE(pty.ok());
  BatchRun r;
  std::filesystem::create_directories(r.dir.path("config/larkpin"));
  r.dir.write("config/larkpin/config",
              "[board]\nport = " + pty.slave_path() +
                  "\nsettings = 115200,N,8,1\nscript = " + r.dir.path("t.lua") + "\n");
  r.dir.write("t.lua", "sendln('from the profile')\nexit(5)\n");
  r.start("board", "", "XDG_CONFIG_HOME=" + r.dir.path("config"));
  std::string got;
  for (int i = 0; i < 300 && got.find("from the profile\r") == std::string::npos; ++i)
    got += pty.receive(200);
  EXPECT_EQ(got, "from the profile\r");
  EXPECT_EQ(r.finish(), 5) << r.err();
  EXPECT_EQ(r.out(), "");  // the banner too goes to standard error
  EXPECT_NE(r.err().find("Larkpin version"), std::string::npos);
}

TEST(ScriptE2e, BatchWithoutAScriptEndsOnceInputEndedAndTheLineWasQuiet) {
  PtyPair pty;
  ASSERT_TRUE(pty.ok());
  BatchRun r;
  r.start("--batch --exit-after=0.5 " + pty.port_name() + ":115200", "ping\n");
  ASSERT_TRUE(wait_held(pty));
  EXPECT_NE(receive_until(pty, "ping\n").find("ping\n"), std::string::npos);
  ASSERT_TRUE(pty.send("pong\r\n"));
  EXPECT_EQ(r.finish(), 0) << r.err();
  EXPECT_EQ(r.out(), "pong\r\n");
}

TEST(ScriptE2e, AScriptErrorIsItsOwnStatusAndAScriptThatDoesNotCompileTouchesNoPort) {
  PtyPair pty;
  ASSERT_TRUE(pty.ok());
  {
    BatchRun r;
    r.dir.write("t.lua", "sleep(0.1)\nlocal x = nil\nprint(x.field)\n");
    r.start("--script=t.lua " + pty.port_name() + ":115200");
    EXPECT_EQ(r.finish(), 3) << r.err();
    EXPECT_NE(r.err().find("t.lua:3: attempt to index"), std::string::npos) << r.err();
  }
  termios before{};
  ASSERT_EQ(tcgetattr(pty.slave_fd(), &before), 0);
  before.c_lflag |= ICANON | ECHO;  // as a shell would have it
  ASSERT_EQ(tcsetattr(pty.slave_fd(), TCSANOW, &before), 0);
  BatchRun r;
  r.dir.write("t.lua", "send('x'\n");
  r.start("--script=t.lua " + pty.port_name() + ":115200");
  EXPECT_EQ(r.finish(), 3) << r.err();
  EXPECT_NE(r.err().find("t.lua:"), std::string::npos) << r.err();
  termios after{};
  ASSERT_EQ(tcgetattr(pty.slave_fd(), &after), 0);
  EXPECT_EQ(after.c_lflag, before.c_lflag);  // the port was never opened
}

TEST(ScriptE2e, SigintAndSigtermEndABatchRunGivingThePortBack) {
  for (const int sig : {SIGTERM, SIGINT}) {
    SCOPED_TRACE(sig);
    PtyPair pty;
    ASSERT_TRUE(pty.ok());
    termios before{};
    ASSERT_EQ(tcgetattr(pty.slave_fd(), &before), 0);
    before.c_lflag |= ICANON | ECHO;
    before.c_oflag |= OPOST;
    ASSERT_EQ(tcsetattr(pty.slave_fd(), TCSANOW, &before), 0);
    BatchRun r;
    r.dir.write("t.lua", "expect('never', {timeout = -1})\n");
    r.start("--script=t.lua " + pty.port_name() + ":115200");
    ASSERT_TRUE(wait_held(pty));
    const std::string pid = r.dir.read("pid");
    ASSERT_FALSE(pid.empty());
    ASSERT_EQ(::kill(std::atoi(pid.c_str()), sig), 0);
    EXPECT_EQ(r.finish(), 128 + sig);
    EXPECT_NE(r.err().find("ended by signal " + std::to_string(sig)), std::string::npos) << r.err();
    termios after{};
    ASSERT_EQ(tcgetattr(pty.slave_fd(), &after), 0);
    EXPECT_EQ(after.c_lflag, before.c_lflag);
    EXPECT_EQ(after.c_oflag, before.c_oflag);
    EXPECT_FALSE(pty.slave_exclusive());
  }
}

TEST(ScriptE2e, AScriptReceivesByZModemFromSzAndSendsByYModemToRb) {
  if (!have("sz") || !have("rb") || !have("socat")) GTEST_SKIP() << "lrzsz or socat is missing";
  PtyPair pty;
  ASSERT_TRUE(pty.ok());
  BatchRun r;
  std::string a(50000, '\0'), b(33333, '\0');
  for (std::size_t i = 0; i < a.size(); ++i) a[i] = static_cast<char>(i * 7 % 256);
  for (std::size_t i = 0; i < b.size(); ++i) b[i] = static_cast<char>(i * 13 % 253);
  std::filesystem::create_directory(r.dir.path("far"));
  std::filesystem::create_directory(r.dir.path("in"));
  r.dir.write("far/a.bin", a);
  r.dir.write("b.bin", b);
  r.dir.write("t.lua",
              "local ok, why = receive_files{protocol = 'Z', dir = 'in'}\n"
              "if not ok then print('Z: ' .. why) exit(2) end\n"
              "ok, why = send_files{protocol = 'Y', 'b.bin'}\n"
              "if not ok then print('Y: ' .. why) exit(3) end\n"
              "exit(0)\n");
  r.start("--script=t.lua " + pty.port_name() + ":115200");
  ASSERT_TRUE(wait_held(pty));
  const std::string far = r.dir.path("far");
  run_on_descriptor({"socat", "-", "SYSTEM:sz -q a.bin,pty,raw,echo=0,setsid,ctty"}, pty.master(),
                    far, {lrzsz_shim_env()});
  run_on_descriptor({"socat", "-", "SYSTEM:rb -q -y,pty,raw,echo=0,setsid,ctty"}, pty.master(), far,
                    {lrzsz_shim_env()});
  EXPECT_EQ(r.finish(), 0) << r.err();
  EXPECT_EQ(r.dir.read("in/a.bin"), a);
  EXPECT_EQ(r.dir.read("far/b.bin"), b);
  EXPECT_LT(r.out().size(), 4096u);  // the transfers' bytes are not the host's text
}

TEST(ScriptE2e, WithScriptRunAlwaysTheScriptRunsAgainAfterAReconnect) {
  BatchRun r;
  SocatLink link(r.dir.path());
  if (!link.ok()) GTEST_SKIP() << "no private /dev/pts here (needs root and unshare)";
  ASSERT_TRUE(link.plug());
  r.dir.write("t.lua", "sendln('hello from the script')\n");
  r.start("--script-run=always --script=t.lua " + link.link_path() + ":115200", "",
          link.command_prefix());
  std::string got;
  for (int i = 0; i < 300 && got.find("hello from the script\r") == std::string::npos; ++i)
    got += link.receive(200, 1);
  EXPECT_EQ(got, "hello from the script\r");
  link.unplug();
  ASSERT_TRUE(link.plug());
  got.clear();
  for (int i = 0; i < 300 && got.find("hello from the script\r") == std::string::npos; ++i)
    got += link.receive(200, 1);
  EXPECT_EQ(got, "hello from the script\r") << r.err();
  const std::string pid = r.dir.read("pid");
  ASSERT_FALSE(pid.empty());
  ASSERT_EQ(::kill(std::atoi(pid.c_str()), SIGTERM), 0);
  EXPECT_EQ(r.finish(), 128 + SIGTERM) << r.err();
  EXPECT_NE(r.err().find("Port back"), std::string::npos) << r.err();
}

// Every built-in protocol from a script, each against a peer of its own: lrzsz,
// gkermit, or the project's XModem-G sender.
TEST(ScriptE2e, EveryProtocolSendsAndReceivesFromAScript) {
  if (!have("sz") || !have("rb") || !have("socat") || !have("gkermit"))
    GTEST_SKIP() << "lrzsz, gkermit or socat is missing";
  const struct {
    const char* call;  // the script's call
    const char* peer;  // run on the line in far/
    const char* file;  // where the file lands, from the run's directory
    bool padded;       // XModem: the end of the last block is padding
  } cases[] = {
      {"send_files{protocol = 'X', 'data.bin'}", "rx -q -b got.bin", "far/got.bin", true},
      {"send_files{protocol = 'C', 'data.bin'}", "rx -q -b -c got.bin", "far/got.bin", true},
      {"send_files{protocol = 'K', 'data.bin'}", "rx -q -b -c got.bin", "far/got.bin", true},
      {"send_files{protocol = 'Y', 'data.bin'}", "rb -q -y", "far/data.bin", false},
      {"send_files{protocol = 'Z', 'data.bin'}", "rz -q -b", "far/data.bin", false},
      {"send_files{protocol = 'M', 'data.bin'}", "gkermit -r", "far/data.bin", false},
      {"receive_files{protocol = 'X', file = 'in/got.bin'}", "sx -q -b src.bin", "in/got.bin",
       true},
      {"receive_files{protocol = 'C', file = 'in/got.bin'}", "sx -q -b src.bin", "in/got.bin",
       true},
      {"receive_files{protocol = 'F', file = 'in/got.bin'}", "XMODEM_G src.bin", "in/got.bin",
       true},
      {"receive_files{protocol = 'Y', dir = 'in'}", "sb -q -b src.bin", "in/src.bin", false},
      {"receive_files{protocol = 'G', dir = 'in'}", "sb -q -b src.bin", "in/src.bin", false},
      {"receive_files{protocol = 'Z', dir = 'in'}", "sz -q -b src.bin", "in/src.bin", false},
      {"receive_files{protocol = 'M', dir = 'in'}", "gkermit -s src.bin", "in/src.bin", false},
  };
  std::string data(20000, '\0');
  for (std::size_t i = 0; i < data.size(); ++i) data[i] = static_cast<char>(i * 37 % 256);
  for (const auto& c : cases) {
    SCOPED_TRACE(c.call);
    PtyPair pty;
    ASSERT_TRUE(pty.ok());
    BatchRun r;
    std::filesystem::create_directory(r.dir.path("far"));
    std::filesystem::create_directory(r.dir.path("in"));
    r.dir.write("data.bin", data);
    r.dir.write("far/src.bin", data);  // a name no send of the script uses
    r.dir.write("t.lua", std::string("local ok, why = ") + c.call +
                             "\nif not ok then print(why) exit(2) end\nexit(0)\n");
    r.start("--script=t.lua " + pty.port_name() + ":115200");
    ASSERT_TRUE(wait_held(pty));
    std::string peer = c.peer;
    // The shim is for lrzsz: preloaded into a tool of this build, it would come
    // before a sanitizer's runtime, which refuses to start then.
    std::vector<std::string> env = {lrzsz_shim_env()};
    if (peer.rfind("XMODEM_G ", 0) == 0) {
      peer = build_dir() + "/xmodem_g_sender " + peer.substr(9);
      env.clear();
    }
    run_on_descriptor({"socat", "-", "SYSTEM:" + peer + ",pty,raw,echo=0,setsid,ctty"},
                      pty.master(), r.dir.path("far"), env);
    EXPECT_EQ(r.finish(), 0) << r.err();
    std::string got = r.dir.read(c.file);
    if (c.padded && got.size() > data.size() &&
        got.find_first_not_of('\x1a', data.size()) == std::string::npos)
      got.resize(data.size());
    EXPECT_TRUE(got == data) << c.file << ": " << got.size() << " bytes";
  }
}

}  // namespace
