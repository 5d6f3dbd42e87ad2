// The dialler against a scripted modem on the fake platform.
#include "modem/dialer.hpp"

#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "line/line_setup.hpp"
#include "line/port_watch.hpp"
#include "line/shared_state.hpp"
#include "modem/modem_params.hpp"
#include "platform/fake/fake_backend.hpp"
#include "receive/receive_loop.hpp"
#include "tests/support/fake_com.hpp"

namespace {

class Dialer : public ::testing::Test {
 protected:
  void SetUp() override {
    reset_params();
    port_ = &open_fake_com1(p_.fake);
    // Each dial command is answered with the next reply, 50 ms later.
    port_->peer = [this](std::string_view bytes) {
      if (bytes == "\r" && next_ < replies_.size())
        port_->send_at(p_.fake.now + 50, replies_[next_++]);
    };
  }
  void TearDown() override {
    (void)port_close(com_handle);
    reset_params();
  }
  void expect_terminal_block_back() { EXPECT_EQ(port_timing(com_handle).value, TERMINAL_TIMING); }
  std::vector<std::string> replies_;
  std::size_t next_ = 0;
  FakePlatform p_;
  FakePort* port_ = nullptr;
};

TEST_F(Dialer, ConnectEndsTheCallWithTwoBeepsAndLeavesTheRest) {
  replies_ = {"ATDT5551234\r\r\nCONNECT 9600\r\n"};
  EXPECT_EQ(dial_number("5551234"), 0);
  EXPECT_EQ(port_->written, "ATDT5551234\r");
  EXPECT_EQ(p_.fake.out, "\n\rResult 1: CONNECT                 \r\n");
  ASSERT_EQ(p_.fake.beeps.size(), 2u);
  EXPECT_EQ(p_.fake.beeps[0].freq, 880);
  EXPECT_EQ(p_.fake.beeps[1].freq, 660);
  EXPECT_EQ(port_->pending(), std::string(" 9600\r\n").size());  // for the receive thread
  expect_terminal_block_back();
}

TEST_F(Dialer, FailureThenConnectRedials) {
  replies_ = {"\r\nBUSY\r\n", "\r\nCONNECT\r\n"};
  EXPECT_EQ(dial_number("42"), 0);
  EXPECT_EQ(port_->written, "ATDT42\rATDT42\r");
  EXPECT_EQ(p_.fake.out,
            "\n\rResult 1: BUSY                 \r\rResult 2: CONNECT                 \r\n");
}

TEST_F(Dialer, MatchingRule) {
  struct Case {
    const char* name;
    std::string reply;
    const char* line;  // the first result line's text
  } cases[] = {
      {"mismatch_is_not_a_new_start", "BBUSY", "Time Out"},
      {"case_counts", "connect", "Time Out"},
      {"inside_a_line", "xxNO ANSWERyy", "NO ANSWER"},
      {"empty_slot_never_matches", "\r\n", "Time Out"},
  };
  const KeepComHandle keep;  // the inner platforms open their own
  for (const auto& c : cases) {
    FakePlatform p;
    FakePort& port = open_fake_com1(p.fake);
    int dials = 0;
    port.peer = [&](std::string_view b) {
      if (b != "\r") return;
      if (++dials == 1)
        port.send_at(p.fake.now + 50, c.reply);
      else
        p.fake.type_key(27, 1, p.fake.now);  // stop at the second attempt
    };
    EXPECT_EQ(dial_number("1"), 1) << c.name;
    const std::string first = std::string("\rResult 1: ") + c.line + "                 \r";
    EXPECT_NE(p.fake.out.find(first), std::string::npos) << c.name << ": " << p.fake.out;
    (void)port_close(com_handle);
  }
}

TEST_F(Dialer, TheLowerSlotWinsOnTheSameByte) {
  std::strcpy(modem_params[PARAM_CONNECT_2], "ORT");  // ends where ABORT (slot 10) ends
  std::strcpy(modem_params[PARAM_FAILED_1], "BORT");
  replies_ = {"ABORT"};
  EXPECT_EQ(dial_number("1"), 0);
  EXPECT_NE(p_.fake.out.find("Result 1: ORT "), std::string::npos);
}

TEST_F(Dialer, TimeOutAfterThe202ndEmptyRead) {
  int dials = 0;
  port_->peer = [&](std::string_view b) {
    if (b == "\r" && ++dials == 2) p_.fake.type_key(27, 1, p_.fake.now);
  };
  const auto start = p_.fake.now;
  EXPECT_EQ(dial_number("7"), 1);
  EXPECT_NE(p_.fake.out.find("\rResult 1: Time Out                 \r"), std::string::npos);
  // The drain (0.1 s), the pause (0.25 s) and 202 empty reads of 0.1 s.
  ASSERT_GE(port_->writes.size(), 2u);
  EXPECT_EQ(port_->writes[0].at - start, 350u);
  const auto second = port_->writes[port_->writes.size() / 2].at;
  EXPECT_NEAR(static_cast<double>(second - port_->writes[0].at), 202 * 100 + 350, 5);
  EXPECT_EQ(p_.fake.err, "\r\nDial command aborted.\r\n");
  expect_terminal_block_back();
}

TEST_F(Dialer, EscBeforeTheFirstDialSendsNothing) {
  p_.fake.type_key(27, 1, 0);
  EXPECT_EQ(dial_number("123"), 1);
  EXPECT_EQ(port_->written, "");
  EXPECT_EQ(p_.fake.err, "\r\nDial command aborted.\r\n");
  expect_terminal_block_back();
}

TEST_F(Dialer, EscIsSeenWithinATenthOfASecondWhileTheModemKeepsTalking) {
  // A byte every 10 ms for 7 s: the drain before the first dial never meets a
  // quiet gap.
  for (unsigned long long at = 0; at < 7000; at += 10) port_->send_at(at, "x");
  struct Case {
    const char* name;
    unsigned long long esc_at;
  } cases[] = {{"during_the_drain", 500}, {"at_the_start", 0}};
  for (const auto& c : cases) {
    const auto start = p_.fake.now;
    p_.fake.type_key(27, 1, start + c.esc_at);
    EXPECT_EQ(dial_number("123"), 1) << c.name;
    EXPECT_LE(p_.fake.now - start, c.esc_at + 100) << c.name;
    EXPECT_EQ(port_->written, "") << c.name;
  }
  expect_terminal_block_back();
}

TEST_F(Dialer, EscDuringThePauseBeforeTheDialIsSeenAtOnce) {
  p_.fake.type_key(27, 1, 150);  // the quiet drain takes 0.1 s, then the pause
  EXPECT_EQ(dial_number("123"), 1);
  EXPECT_LE(p_.fake.now, 100u + 100u);
  EXPECT_EQ(port_->written, "");
}

TEST_F(Dialer, TheCommandAsksAndReports) {
  // An empty number: nothing at all.
  p_.fake.type_key(13, 0x1C);
  dial_command();
  EXPECT_EQ(port_->written, "");
  EXPECT_EQ(p_.fake.printed, "");
  EXPECT_FALSE(port_sem.is_locked());
  // A number, then Esc during the first attempt.
  p_.fake.type_text("555\r");
  port_->peer = [&](std::string_view b) {
    if (b == "\r") p_.fake.type_key(27, 1, p_.fake.now);
  };
  dial_command();
  EXPECT_EQ(port_->written, "ATDT555\r");
  EXPECT_NE(p_.fake.printed.find("Dial command aborted.\r\n\nDial command failed\n"),
            std::string::npos)
      << p_.fake.printed;
  EXPECT_FALSE(port_sem.is_locked());
}

}  // namespace

namespace {

TEST_F(Dialer, AReplyCutByATimeOutNeverCompletes) {
  replies_ = {"CONN", "ECT\r\n"};
  port_->peer = [this](std::string_view bytes) {
    if (bytes != "\r") return;
    if (next_ < replies_.size())
      port_->send_at(p_.fake.now + 50, replies_[next_++]);
    else
      p_.fake.type_key(27, 1, p_.fake.now);
  };
  EXPECT_EQ(dial_number("9"), 1);
  EXPECT_NE(p_.fake.out.find("\rResult 1: Time Out                 \r\rResult 2: Time Out"),
            std::string::npos)
      << p_.fake.out;
}

}  // namespace

namespace {

// A port that goes during a dial stops it at once, and the receive thread's
// watch then takes the port over: it says it waits and reopens the device.
TEST_F(Dialer, APortLostWhileDiallingStopsTheDialAndTheReconnectTakesOver) {
  port_watch_reset();
  int dials = 0;
  port_->peer = [&](std::string_view bytes) {
    if (bytes != "\r") return;
    if (++dials == 2) port_->gone = true;  // the modem never answers; the port goes
  };
  p_.fake.type_text("5551234\r");
  p_.fake.type_key(0x1B, 0x01, 600000);  // the user's last resort, ten minutes on
  dial_command();
  EXPECT_LT(p_.fake.now, 60000u);
  EXPECT_EQ(dials, 2);
  EXPECT_NE(p_.fake.out.find("\r\nPort lost: dial stopped\r\n"), std::string::npos) << p_.fake.out;
  EXPECT_NE(p_.fake.out.find("Dial command failed\n"), std::string::npos);
  EXPECT_FALSE(port_sem.is_locked());
  expect_terminal_block_back();
  com_receive_once();
  EXPECT_TRUE(port_is_lost());
  port_->gone = false;
  com_receive_once();
  EXPECT_FALSE(port_is_lost());
  EXPECT_NE(p_.fake.out.find("\r\nPort back\r\n"), std::string::npos) << p_.fake.out;
  port_watch_reset();
}

}  // namespace
