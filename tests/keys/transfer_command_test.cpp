// The Esc poll, the drain, and the receive command's menu and prompts.
#include <gtest/gtest.h>

#include <cstring>
#include <string>

#include "keys/keyboard_loop.hpp"
#include "keys/protocol_menu.hpp"
#include "keys/receive_command.hpp"
#include "keys/send_command.hpp"
#include "line/line_setup.hpp"
#include "line/shared_state.hpp"
#include "platform/console.hpp"
#include "platform/fake/fake_backend.hpp"
#include "tests/support/fake_com.hpp"
#include "tests/support/temp_dir.hpp"
#include "tests/support/xmodem_sender.hpp"
#include "transfer/abort_poll.hpp"

namespace {

class Command : public ::testing::Test {
 protected:
  void SetUp() override {
    port_ = &open_fake_com1(p_.fake);
    reset_protocol_choice();
  }
  void TearDown() override { (void)port_close(com_handle); }
  FakePlatform p_;
  FakePort* port_ = nullptr;
  TempDir dir_;
};

TEST_F(Command, EscapePressedTakesKeysUpToTheEsc) {
  EXPECT_EQ(escape_pressed(), 0);  // nothing waiting
  p_.fake.type_text(
      "abc\x1b"
      "de");
  EXPECT_EQ(escape_pressed(), 1);
  EXPECT_TRUE(p_.fake.keys.empty());  // all six gone
  p_.fake.type_text("abc");
  p_.fake.type_key(0, 0x1B);  // an extended key is never Esc
  EXPECT_EQ(escape_pressed(), 0);
  EXPECT_TRUE(p_.fake.keys.empty());
}

TEST_F(Command, DrainReadsUntilAQuietGapAndPutsTheBlockBack) {
  EXPECT_EQ(port_->reads, 0u);
  const auto t0 = p_.fake.now;
  drain_input();
  EXPECT_EQ(p_.fake.now - t0, 100u);  // one empty read of a tenth of a second
  for (int i = 0; i < 10; ++i) port_->send_at(p_.fake.now + 50 * i, "z");  // gaps of 50 ms
  const auto t1 = p_.fake.now;
  drain_input();
  EXPECT_EQ(port_->pending(), 0u);
  EXPECT_EQ(p_.fake.now - t1, 450u + 100u);
  EXPECT_EQ(port_timing(com_handle).value, TERMINAL_TIMING);
}

TEST_F(Command, MenuLetterAndNamePrompts) {
  struct Case {
    std::string keys;
    const char* name_prompt;  // null: the command ends before it
    char next_default;
  } cases[] = {
      {"\x1bx\r\r", "Enter receive filename: ", 'X'},  // lower case taken as upper
      {"\x1bq\r", nullptr, 'Q'},                       // invalid: ends, kept as default
      {"\x1b\r", nullptr, '\0'},                       // empty letter
      {"\x1bY\r\r", "Enter receive pathname: ", 'Y'},
      {"\x1bg\r\r", "Enter receive pathname: ", 'G'},
      {"\x1bm\r\r", "Enter receive pathname: ", 'M'},  // Kermit, into a directory
  };
  for (const auto& c : cases) {
    console_tty("underneath");
    std::string seen_prompt;
    std::string seen_menu;
    p_.fake.keys.clear();
    reset_protocol_choice();
    if (c.next_default == 'Y' || c.next_default == 'G' || c.next_default == 'M')
      std::strcpy(protocol_choice, "Q");
    // All keys but the last; the window is looked at when the last one is wanted.
    p_.fake.type_text(c.keys.substr(0, c.keys.size() - 1));
    p_.fake.on_key_wait = [&] {
      seen_menu = screen_row_text(10).substr(20, 24) + screen_row_text(14).substr(20, 24) +
                  screen_row_text(16).substr(20, 24);
      seen_prompt = screen_row_text(PROTOCOL_NAME_ROW).substr(15, 24);
      EXPECT_TRUE(port_sem.is_locked());
      p_.fake.type_text(c.keys.substr(c.keys.size() - 1));
    };
    receive_command();
    EXPECT_EQ(seen_menu,
              "X - XModem  -   ChecksumG - YModemG batch - CRC M - Kermit              ");
    if (c.name_prompt) {
      EXPECT_EQ(seen_prompt, c.name_prompt);
    }
    EXPECT_EQ(protocol_choice[0], c.next_default) << c.keys;
    EXPECT_FALSE(port_sem.is_locked());
    EXPECT_EQ(port_->written, "");  // empty name: no transfer
  }
}

TEST_F(Command, TheMenusGiveThePortBackOnlyOnceTheirWindowIsClosed) {
  // Text the receive thread shows once the port is free would land under a
  // window still open and be painted over as it closes.
  for (void (*command)() : {receive_command, send_command}) {
    p_.fake.type_text("\x1b\r");  // no letter: the menu closes at once
    int drawn = 0, drawn_unlocked = 0;
    p_.fake.on_screen_change = [&] {
      ++drawn;
      if (!port_sem.is_locked()) ++drawn_unlocked;
    };
    command();
    p_.fake.on_screen_change = nullptr;
    EXPECT_GT(drawn, 0);
    EXPECT_EQ(drawn_unlocked, 0);
    EXPECT_FALSE(port_sem.is_locked());
    EXPECT_EQ(port_->written, "");
  }
}

TEST_F(Command, ABatchRunsUntilTheReceiverStopsReturningTwo) {
  XmodemSender s(*port_, {{"a", "1", ""}, {"b", "2", ""}}, true);
  p_.fake.type_text("\x1bY\r" + dir_.path() + "\r");
  receive_command();
  EXPECT_EQ(dir_.read("a"), "1");
  EXPECT_EQ(dir_.read("b"), "2");
  EXPECT_EQ(p_.fake.out.find("Transfer failed"), std::string::npos);
  EXPECT_FALSE(port_sem.is_locked());
}

TEST_F(Command, AFailureSaysTransferFailed) {
  p_.fake.type_text(
      "\x1b"
      "C\r" +
      dir_.path("f") + "\r");
  receive_command();  // a silent sender
  EXPECT_NE(p_.fake.out.find("\rError: timed out or too many errors  \r\nTransfer failed\n"),
            std::string::npos);
}

}  // namespace
