// A port whose device goes and comes back, on the fake platform: what the
// terminal says, what it keeps and what the reopen puts on the device; the
// transfers that fail with it; the status line and the help window.
#include "line/port_watch.hpp"

#include <gtest/gtest.h>

#include <cstring>
#include <string>

#include "keys/help_command.hpp"
#include "keys/keyboard_loop.hpp"
#include "line/line_setup.hpp"
#include "line/shared_state.hpp"
#include "line/status_line.hpp"
#include "platform/fake/fake_backend.hpp"
#include "platform/keyboard.hpp"
#include "receive/capture_file.hpp"
#include "receive/receive_loop.hpp"
#include "tests/support/fake_com.hpp"
#include "tests/support/temp_dir.hpp"
#include "transfer/upload.hpp"
#include "transfer/xymodem/receiver.hpp"
#include "transfer/xymodem/sender.hpp"

namespace {

constexpr const char* LOST_TEXT = "\r\nPort lost: waiting for COM1 ...\r\n";
constexpr const char* BACK_TEXT = "\r\nPort back\r\n";

class PortWatch : public ::testing::Test {
 protected:
  void SetUp() override {
    port_ = &open_fake_com1(p_.fake);
    port_watch_reset();
    ASSERT_FALSE(open_capture(dir_.path("cap.log").c_str()));
    status_line_start(9600, 'N', 8, 1, "cap.log");
  }
  void TearDown() override {
    (void)port_close(com_handle);
    capture_state.file.close();
    capture_state.on = false;
    port_watch_reset();
  }
  static void type(UCHAR ch) {
    KBDKEYINFO k{};
    k.chChar = ch;
    handle_key(k);
  }
  // Rounds of the receive thread until the screen's messages contain text, at
  // most n; returns the rounds taken.
  int rounds_until(const std::string& text, int n) {
    for (int i = 1; i <= n; ++i) {
      com_receive_once();
      if (p_.fake.out.find(text) != std::string::npos) return i;
    }
    return -1;
  }
  static std::size_t count(const std::string& s, const std::string& part) {
    std::size_t k = 0;
    for (auto at = s.find(part); at != std::string::npos; at = s.find(part, at + 1)) ++k;
    return k;
  }
  FakePlatform p_;
  FakePort* port_ = nullptr;
  TempDir dir_;
};

TEST_F(PortWatch, LostWaitsQuietlyRefusesKeysAndComesBackWithTheSameSettings) {
  port_->send("before ");
  EXPECT_EQ(com_receive_once(), 7u);
  EXPECT_EQ(p_.fake.status_line, " COM1 9600 8N1 | Capture: cap.log | Alt-H help");

  port_->gone = true;
  ASSERT_EQ(rounds_until(LOST_TEXT, 1), 1);
  EXPECT_TRUE(port_is_lost());
  EXPECT_FALSE(port_->is_open);  // let go at once, so the device's name is free for its return
  EXPECT_EQ(p_.fake.status_line, " COM1 9600 8N1 | PORT LOST | Capture: cap.log | Alt-H help");
  EXPECT_FALSE(port_sem.is_locked());

  // Waiting costs a pause per round, and says it once; the keyboard thread
  // hears of it once too, as an event of its own.
  const auto start = p_.fake.now;
  for (int i = 0; i < 5; ++i) EXPECT_EQ(com_receive_once(), 0u);
  EXPECT_GE(p_.fake.now - start, 5u * 1000u);
  EXPECT_EQ(count(p_.fake.out, "Port lost: waiting"), 1u);
  const KeyboardInput told = next_keyboard_input(Millis(0));
  EXPECT_EQ(told.kind, KeyboardInput::Kind::event);
  EXPECT_EQ(told.event, KeyboardEvent::port_lost);
  EXPECT_EQ(next_keyboard_input(Millis(0)).kind, KeyboardInput::Kind::timed_out);

  // A key is not sent, at once, and the screen says why.
  p_.fake.out.clear();
  const auto key_at = p_.fake.now;
  type('x');
  EXPECT_EQ(p_.fake.now, key_at);
  EXPECT_EQ(p_.fake.out, "\r\nPort lost: key not sent\r\n");

  port_->requests.clear();
  port_->gone = false;
  ASSERT_EQ(rounds_until(BACK_TEXT, 1), 1);
  EXPECT_FALSE(port_is_lost());
  EXPECT_EQ(port_->opens, 2u);
  EXPECT_EQ(p_.fake.status_line, " COM1 9600 8N1 | Capture: cap.log | Alt-H help");
  // Rate, format, DTR and RTS, then the flow control, as the set-up made them.
  using Ask = FakePort::Ask;
  ASSERT_EQ(port_->requests.size(), 4u);
  EXPECT_EQ(port_->requests[0].ask, Ask::RATE);
  EXPECT_EQ(port_->requests[0].rate, 9600u);
  EXPECT_EQ(port_->requests[1].ask, Ask::FORMAT);
  EXPECT_EQ(port_->requests[1].format, FORMAT_8N1);
  EXPECT_EQ(port_->requests[2].ask, Ask::OUTPUTS);
  EXPECT_EQ(port_->requests[2].outputs, DTR_AND_RTS);
  EXPECT_EQ(port_->requests[3].ask, Ask::FLOW);
  EXPECT_EQ(port_->requests[3].flow, Flow::NONE);
  EXPECT_EQ(port_timing(com_handle).value, TERMINAL_TIMING);

  type('y');
  EXPECT_EQ(port_->written, "y");
  port_->send("after");
  EXPECT_EQ(com_receive_once(), 5u);
  EXPECT_EQ(dir_.read("cap.log"), "before after");  // messages never reach the capture
}

// A name too long for the row gives up its start, never the line's state.
TEST(PortWatchName, ALongNameKeepsPortLostInView) {
  FakePlatform p;
  const std::string name = "unix:/tmp/larkpin-test-10211541633616-0/a-long-folder/vm.sock";
  FakePort& port = p.fake.add_port(name);
  KeepComHandle keep;
  ASSERT_FALSE(open_port_as(name.c_str(), &com_handle));
  port_watch_reset();
  status_line_start(115200, 'N', 8, 1, nullptr);
  EXPECT_EQ(p.fake.status_line.size(), STATUS_LINE_WIDTH);
  EXPECT_NE(p.fake.status_line.find("/vm.sock 115200 8N1 | No capture | Alt-H help"),
            std::string::npos)
      << p.fake.status_line;

  port.gone = true;
  for (int i = 0; i < 3 && !port_is_lost(); ++i) com_receive_once();
  ASSERT_TRUE(port_is_lost());
  const std::string& line = p.fake.status_line;
  EXPECT_LE(line.size(), STATUS_LINE_WIDTH) << line;
  EXPECT_EQ(line.substr(0, 4), " ...") << line;
  EXPECT_NE(line.find("/vm.sock 115200 8N1 | PORT LOST | No capture | Alt-H help"),
            std::string::npos)
      << line;
  port_watch_reset();
}

TEST_F(PortWatch, ADeviceThatCannotComeBackIsSaidGoneAndNeverOpenedAgain) {
  port_->may_return = false;  // a pseudo-terminal named by its own node
  port_->gone = true;
  ASSERT_EQ(rounds_until(LOST_TEXT, 1), 1);
  port_->gone = false;  // its number is now another terminal's
  ASSERT_EQ(rounds_until("Port gone for good", 1), 1);
  for (int i = 0; i < 5; ++i) EXPECT_EQ(com_receive_once(), 0u);
  EXPECT_EQ(port_->opens, 1u);
  EXPECT_EQ(count(p_.fake.out, "Port gone for good"), 1u);
  EXPECT_NE(p_.fake.out.find("\r\nPort gone for good: the pseudo-terminal COM1 closed, and its "
                             "number goes to the next terminal made; it is not opened again\r\n"),
            std::string::npos)
      << p_.fake.out;
  EXPECT_EQ(p_.fake.out.find(BACK_TEXT), std::string::npos);
  EXPECT_TRUE(port_is_lost());
  EXPECT_FALSE(port_sem.is_locked());
}

TEST_F(PortWatch, TheLossIsToldAtOnceWithoutHoldingThePortLockThroughARead) {
  // Alt-X waits for the lock: a read of the dead device under it held the
  // prompt back by a read time-out.
  port_->gone = true;
  const auto start = p_.fake.now;
  bool told = false;
  unsigned long long told_at = 0;
  p_.fake.on_screen_change = [&] {
    if (told || p_.fake.out.find(LOST_TEXT) == std::string::npos) return;
    told = true;
    told_at = p_.fake.now;
  };
  EXPECT_EQ(com_receive_once(), 0u);
  p_.fake.on_screen_change = nullptr;
  ASSERT_TRUE(told) << p_.fake.out;
  EXPECT_EQ(told_at, start);
  EXPECT_FALSE(port_sem.is_locked());
}

TEST_F(PortWatch, AltXStillEndsTheProgramWhileLost) {
  port_->gone = true;
  ASSERT_EQ(rounds_until(LOST_TEXT, 1), 1);
  exit_sem.set();
  p_.fake.type_key(13, 0x1C);  // the default "Yes"
  KBDKEYINFO alt_x{};
  alt_x.chScan = 0x2D;
  handle_key(alt_x);
  EXPECT_FALSE(exit_sem.is_set());
  EXPECT_FALSE(port_close(com_handle));  // the shutdown's close of a lost port
  com_handle = PortHandle::NONE;
}

TEST_F(PortWatch, SettingsMadeWhileLostAreTheOnesTheReopenApplies) {
  port_->gone = true;
  ASSERT_EQ(rounds_until(LOST_TEXT, 1), 1);
  // Kept and accepted while there is no device: DTR off, a dialler's timing and
  // flow control.
  EXPECT_FALSE(port_set_outputs(com_handle, {ModemLine::RTS}));
  const PortTiming dialling = {Millis{100}, Millis{100}, ReadMode::ALL_UNTIL_QUIET};
  EXPECT_FALSE(port_set_timing(com_handle, dialling));
  EXPECT_FALSE(port_set_flow(com_handle, Flow::RTS_CTS));
  const PortResult<PortStatus> status = port_status(com_handle);
  EXPECT_FALSE(status.error);
  EXPECT_EQ(status.value, PortStatus{.gone = true});

  port_->requests.clear();
  port_->gone = false;
  ASSERT_EQ(rounds_until(BACK_TEXT, 1), 1);
  ASSERT_EQ(port_->requests.size(), 4u);
  EXPECT_EQ(port_->requests[2].outputs, ModemLines{ModemLine::RTS});  // RTS on, DTR off
  EXPECT_EQ(port_->requests[3].flow, Flow::RTS_CTS);
  EXPECT_EQ(port_timing(com_handle).value, dialling);
}

TEST_F(PortWatch, TheReopenRunsWithoutThePortLockAndTheRoundThenReadsAtOnce) {
  port_->gone = true;
  ASSERT_EQ(rounds_until(LOST_TEXT, 1), 1);
  // A network port's reopen may take seconds: Alt-X and the other commands that
  // take the port lock must not wait for it.
  int opened_locked = -1;
  port_->on_open = [&] { opened_locked = port_sem.is_locked() ? 1 : 0; };
  port_->gone = false;
  port_->send("first");  // sent as the device came back
  const auto start = p_.fake.now;
  EXPECT_EQ(com_receive_once(), 5u);
  EXPECT_EQ(opened_locked, 0);
  EXPECT_NE(p_.fake.out.find(BACK_TEXT), std::string::npos);
  EXPECT_EQ(p_.fake.now, start);  // no pause after "Port back": read at once
  EXPECT_EQ(dir_.read("cap.log"), "first");
  EXPECT_FALSE(port_sem.is_locked());
}

TEST_F(PortWatch, AReopenThatTheDeviceRefusesStaysLost) {
  port_->gone = true;
  ASSERT_EQ(rounds_until(LOST_TEXT, 1), 1);
  port_->gone = false;
  port_->fail_ask = FakePort::Ask::FORMAT;
  EXPECT_EQ(rounds_until(BACK_TEXT, 3), -1);
  EXPECT_TRUE(port_is_lost());
  EXPECT_FALSE(port_->is_open);  // each try lets the device go again
  port_->fail_ask.reset();
  EXPECT_EQ(rounds_until(BACK_TEXT, 1), 1);
}

TEST_F(PortWatch, AReceiveFailsWithItsOwnMessageWhenThePortGoes) {
  port_->peer = [&](std::string_view) { port_->gone = true; };  // gone after the first 'C'
  const auto start = p_.fake.now;
  EXPECT_EQ(receive_file(dir_.path("in.bin").c_str(), 'C'), 1);
  EXPECT_NE(p_.fake.out.find("\r\nPort lost: transfer stopped\r\n"), std::string::npos);
  EXPECT_LT(p_.fake.now - start, 10000u);    // not eight header time-outs
  ASSERT_EQ(rounds_until(LOST_TEXT, 1), 1);  // the terminal then says so too
}

TEST_F(PortWatch, ASendFailsWithItsOwnMessageWhenThePortGoes) {
  dir_.write("f.bin", std::string(5000, 's'));
  port_->send("C");
  port_->peer = [&](std::string_view) { port_->gone = true; };  // takes one block, then goes
  const auto start = p_.fake.now;
  const std::string path = dir_.path("f.bin");
  const char* paths[] = {path.c_str()};
  EXPECT_EQ(send_files(paths, 1, 'C'), 1);
  EXPECT_NE(p_.fake.out.find("\r\nPort lost: transfer stopped\r\n"), std::string::npos);
  EXPECT_EQ(p_.fake.out.find("too many errors"), std::string::npos);
  EXPECT_LT(p_.fake.now - start, 5000u);  // not ten answer time-outs
}

TEST_F(PortWatch, AnUploadFailsWithItsOwnMessageWhenThePortGoes) {
  dir_.write("f", std::string(1000, 'u'));
  port_->peer = [&](std::string_view) { port_->gone = true; };  // takes one chunk, then goes
  p_.fake.type_text(dir_.path("f") + "\r");
  EXPECT_EQ(upload_file('f'), 1);
  EXPECT_EQ(port_->written, std::string(UPLOAD_CHUNK_SIZE, 'u'));
  EXPECT_EQ(p_.fake.err, "\r\nPort lost: upload stopped\r\n");
  EXPECT_FALSE(upload_sem.is_set());
}

TEST_F(PortWatch, ANoCaptureStatusLineSaysSo) {
  status_line_start(19200, 'E', 7, 2, nullptr);
  EXPECT_EQ(p_.fake.status_line, " COM1 19200 7E2 | No capture | Alt-H help");
}

TEST_F(PortWatch, AltHShowsTheKeysUntilAnyKeyAndSendsNothing) {
  const std::string row10 = screen_row_text(10);
  bool shown = false, locked = false;
  p_.fake.on_key_wait = [&] {
    std::string all;
    for (int r = 0; r < 25; ++r) all += screen_row_text(r);
    shown = all.find("Larkpin keys") != std::string::npos &&
            all.find("Alt-X  end the program") != std::string::npos &&
            all.find("Alt-H  this help") != std::string::npos &&
            all.find("Press any key to close") != std::string::npos;
    locked = port_sem.is_locked();
    p_.fake.type_key('q', 0x10);
    p_.fake.on_key_wait = nullptr;
  };
  KBDKEYINFO alt_h{};
  alt_h.chScan = 0x23;
  handle_key(alt_h);
  EXPECT_TRUE(shown);
  EXPECT_TRUE(locked);  // received text waits, as for the exit prompt
  EXPECT_FALSE(port_sem.is_locked());
  EXPECT_EQ(screen_row_text(10), row10);
  EXPECT_EQ(port_->written, "");  // neither Alt-H nor the closing key went out
}

}  // namespace
