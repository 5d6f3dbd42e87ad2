// The virtual modem's command parser and replies, over a real pty pair.
#include <gtest/gtest.h>

#include <chrono>
#include <cstdlib>
#include <string>
#include <thread>

#include "line/line_setup.hpp"
#include "line/shared_state.hpp"
#include "tests/support/fake_com.hpp"
#include "tests/support/far_sender.hpp"
#include "tests/support/temp_dir.hpp"

namespace {

// Starts the virtual modem as a background process for each test, opens the port it names and
// talks to it as a terminal would. Commands go out through say, and until gathers the replies, so
// each test runs as a dialogue in which one reply must be read before the next is judged. The open
// port is the shared com_handle, which TearDown closes before it kills the modem by its saved pid.
class VirtualModem : public ::testing::Test {
 protected:
  void SetUp() override {
    // The & lets system return while the modem runs on, and $! is the pid that TearDown and the
    // closing test read back.
    std::system((build_dir() + "/virtual_modem --port-file " + dir_.path("port") + " 7=BUSY " +
                 "8=FLAKY 9=CONNECT & echo $! > " + dir_.path("pid"))
                    .c_str());
    // The modem writes its port name some time after the shell returns, so poll for up to 4 s (200
    // x 20 ms).
    for (int i = 0; i < 200 && dir_.read("port").empty(); ++i)
      std::this_thread::sleep_for(std::chrono::milliseconds(20));
    std::string name = dir_.read("port");
    ASSERT_FALSE(name.empty());
    name.pop_back();  // the line end
    ASSERT_FALSE(open_port_as(name.c_str(), &com_handle));
    setup_line(9600, 'N', 8, 1);
  }
  void TearDown() override {
    if (com_handle != PortHandle::NONE) (void)port_close(com_handle);
    std::system(("kill $(cat " + dir_.path("pid") + ") 2>/dev/null").c_str());
  }
  void say(const std::string& s) { (void)write_text(com_handle, s); }
  // What the modem sends until text has come (or ms pass).
  std::string until(const std::string& text, int ms = 8000) {
    // A timeout is no failure here: whatever came is returned and the caller's check fails on it.
    // Bytes read past the text are returned too, and are gone for the next call.
    std::string got;
    const auto end = std::chrono::steady_clock::now() + std::chrono::milliseconds(ms);
    while (got.find(text) == std::string::npos && std::chrono::steady_clock::now() < end) {
      char buf[512];
      got.append(buf, read_chars(com_handle, buf, sizeof buf).count);
    }
    return got;
  }
  TempDir dir_;
};

TEST_F(VirtualModem, AnswersCommandsAndDials) {
  say("AT\r");
  EXPECT_EQ(until("OK\r\n"), "AT\r\r\nOK\r\n");  // echo, then the framed reply
  say("AT&F\r");
  EXPECT_NE(until("OK\r\n").find("OK"), std::string::npos);
  say("ATBOGUS\r");
  EXPECT_NE(until("ERROR\r\n").find("\r\nERROR\r\n"), std::string::npos);
  say("ATE0\r");
  // Takes the echo and OK off the line, as the exact comparison after ATDT7 would otherwise see
  // them.
  until("OK\r\n");
  say("ATDT7\r");
  EXPECT_EQ(until("BUSY\r\n"), "\r\nBUSY\r\n");  // no echo after ATE0
  say("ATD8\r");
  EXPECT_NE(until("NO CARRIER").find("\r\nNO CARRIER\r\n"), std::string::npos);
  // The same FLAKY number again: the first call got NO CARRIER, this one must connect.
  say("ATDP8\r");
  const std::string online = until("Choice: ");
  EXPECT_NE(online.find("\r\nCONNECT 9600\r\n"), std::string::npos);
  EXPECT_NE(online.find("Larkpin virtual host"), std::string::npos);
  say("1");
  EXPECT_NE(until("Choice: ").find("\x1b[31;40m"), std::string::npos);  // the colour chart
  // The line must be quiet before the pluses for them to count as an escape and not as data.
  std::this_thread::sleep_for(std::chrono::milliseconds(1200));
  say("+++");
  EXPECT_NE(until("OK\r\n", 4000).find("OK"), std::string::npos);
  say("ATH\r");
  EXPECT_NE(until("OK\r\n").find("OK"), std::string::npos);
  say("AT\r");
  EXPECT_NE(until("OK\r\n").find("OK"), std::string::npos);  // in command mode again
}

TEST_F(VirtualModem, PlusesTypedAKeyAtATimeReturnToCommandMode) {
  say("ATD9\r");
  ASSERT_NE(until("Choice: ").find("CONNECT 9600"), std::string::npos);
  std::this_thread::sleep_for(std::chrono::milliseconds(1200));
  for (int i = 0; i < 3; ++i) {
    say("+");
    std::this_thread::sleep_for(std::chrono::milliseconds(300));
  }
  const std::string got = until("OK\r\n", 4000);
  EXPECT_NE(got.find("OK"), std::string::npos) << got;
  EXPECT_EQ(got.find('+'), std::string::npos) << "the escape is not echoed by the host";
  say("ATH\r");
  EXPECT_NE(until("OK\r\n").find("OK"), std::string::npos);
}

TEST_F(VirtualModem, EndsWhenTheTerminalClosesWithoutEverSending) {
  const std::string pid = dir_.read("pid");
  ASSERT_FALSE(pid.empty());
  std::this_thread::sleep_for(std::chrono::milliseconds(1500));  // it has seen the port held
  (void)port_close(com_handle);
  // Keeps TearDown from closing the port a second time.
  com_handle = PortHandle::NONE;
  bool gone = false;
  for (int i = 0; i < 100 && !gone; ++i) {
    // Signal 0 only asks whether the process exists; substr cuts the line end off the pid.
    gone = std::system(("kill -0 " + pid.substr(0, pid.size() - 1) + " 2>/dev/null").c_str()) != 0;
    if (!gone) std::this_thread::sleep_for(std::chrono::milliseconds(100));
  }
  EXPECT_TRUE(gone);
}

}  // namespace

#include "modem/dialer.hpp"
#include "modem/modem_params.hpp"

namespace {

TEST_F(VirtualModem, AfterConnectTheRestOfTheLineIsLeftForTheTerminal) {
  reset_params();
  EXPECT_EQ(dial_number("9"), 0);
  const std::string rest = until("Choice: ");
  // The dialer reads no further than CONNECT, so the speed and line end, seven characters, are
  // still unread.
  EXPECT_EQ(rest.substr(0, 7), " 9600\r\n");
  EXPECT_NE(rest.find("Larkpin virtual host"), std::string::npos);
}

}  // namespace
