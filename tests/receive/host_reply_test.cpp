// Answers to the host's requests: on the port, whole, after the command that owns
// the keyboard, and never as keys; each request its own, in order; a flood holds a
// bounded number and no memory grows.
#include "receive/host_reply.hpp"

#include <gtest/gtest.h>

#include <chrono>
#include <iostream>
#include <string>
#include <thread>

#include "keys/keyboard_loop.hpp"
#include "line/shared_state.hpp"
#include "platform/console.hpp"
#include "platform/fake/fake_backend.hpp"
#include "platform/keyboard.hpp"
#include "tests/support/fake_com.hpp"
#include "tests/support/teletype_text.hpp"
#include "tests/support/telnet_peer.hpp"
#include "tests/support/temp_dir.hpp"
#include "transfer/abort_poll.hpp"
#include "transfer/upload.hpp"

namespace {

constexpr UCHAR SCAN_ALT_A = 0x1E, SCAN_ALT_X = 0x2D;

KBDKEYINFO alt(UCHAR scan) {
  KBDKEYINFO k{};
  k.chScan = scan;
  return k;
}

class HostReply : public ::testing::Test {
 protected:
  void SetUp() override {
    port_ = &open_fake_com1(p_.fake);
    command_keys = {};
    host_reply_install();
  }
  void TearDown() override {
    port_->hold_output = false;
    send_host_replies();  // nothing stays held for the next test
    set_reply_sink(nullptr);
    (void)port_close(com_handle);
  }
  FakePlatform p_;
  FakePort* port_ = nullptr;
  TempDir dir_;
};

TEST_F(HostReply, APositionRequestDuringAnUploadIsAnsweredAfterItWhole) {
  std::string content;
  for (int i = 0; content.size() < 4000; ++i) content += "line " + std::to_string(i) + " ";
  dir_.write("f", content);
  command_keys.upload = [](char mode) { upload_file(mode); };
  int writes = 0;
  port_->peer = [&](std::string_view) {
    if (++writes == 10) tty("\x1b[5;9H\x1b[6n\x1b[c");  // received mid-way
  };
  p_.fake.type_text(dir_.path("f") + "\r");
  handle_key(alt(SCAN_ALT_A));
  EXPECT_EQ(p_.fake.printed, "");  // not "Text upload aborted."
  EXPECT_EQ(port_->written, content);
  send_host_replies();
  EXPECT_EQ(port_->written, content + "\x1b[5;9R\x1b[?1;2c");
  EXPECT_EQ(port_->writes.back().bytes, "\x1b[?1;2c");  // each answer in one write
}

// A file send (PgUp) owns the keyboard like the other commands: an answer asked
// for meanwhile would land inside its blocks, so it waits until the send ends.
int written_during_send = -1;

TEST_F(HostReply, AnAnswerAskedForDuringASendWaitsUntilItEnds) {
  command_keys.send = [] {
    tty("\x1b[6n");
    written_during_send = send_host_replies();
  };
  handle_key(KBDKEYINFO{0xE0, 0x49, 0, 0, 0, 0});
  EXPECT_EQ(written_during_send, 0);
  EXPECT_EQ(send_host_replies(), 1);
  EXPECT_EQ(port_->written, "\x1b[1;1R");
}

TEST_F(HostReply, APromptAndTheEscPollNeverSeeAnAnswer) {
  exit_sem.set();
  bool asked = false;
  p_.fake.on_key_wait = [&] {
    if (asked) return;
    asked = true;
    tty("\x1b[6n\x1b[c");  // the host asks while the prompt is open
    p_.fake.type_key(13, 0x1C);
  };
  handle_key(alt(SCAN_ALT_X));
  EXPECT_FALSE(exit_sem.is_set());  // the default "Yes" stood: nothing typed over it
  EXPECT_EQ(port_->written, "");    // held while the prompt owned the keyboard
  EXPECT_EQ(send_host_replies(), 2);
  EXPECT_EQ(port_->written.substr(port_->written.size() - 7), "\x1b[?1;2c");

  begin_command(true);
  tty("\x1b[c\x1b[6n");
  EXPECT_EQ(escape_pressed(), 0);
  EXPECT_EQ(send_host_replies(), 0);  // still held: the command owns the keyboard
  end_command();
  EXPECT_EQ(send_host_replies(), 2);
}

TEST_F(HostReply, EveryRequestIsAnsweredInOrderAtItsMoment) {
  // Two position requests in one read (vim asks twice and waits for both), and
  // two attribute requests, the cursor moving between them.
  tty("\x1b[2;3H\x1b[6nab\x1b[6n\x1b[c\x1b[5n\x1b[c");
  EXPECT_EQ(send_host_replies(), 5);
  EXPECT_EQ(port_->written, "\x1b[2;3R\x1b[2;5R\x1b[?1;2c\x1b[0n\x1b[?1;2c");
  EXPECT_EQ(port_->writes.size(), 5u);  // each its own write

  // While a command holds them, the newest of a kind stands for the older, in
  // the place of its own moment.
  port_->written.clear();
  begin_command(false);
  tty("\x1b[1;1H\x1b[6n\x1b[c\x1b[4;4H\x1b[6n");
  EXPECT_EQ(send_host_replies(), 0);
  end_command();
  EXPECT_EQ(send_host_replies(), 2);
  EXPECT_EQ(port_->written, "\x1b[?1;2c\x1b[4;4R");
}

TEST_F(HostReply, AFloodHoldsABoundedNumberAndLeavesTheKeysAlone) {
  port_->hold_output = true;  // the far end reads nothing
  std::string requests;
  for (int i = 0; i < 128; ++i) requests += "\x1b[6n";
  std::size_t most_held = 0;
  for (int round = 0; round < 250000 / 128; ++round) {
    tty(requests);
    most_held = std::max(most_held, host_replies_held());
  }
  tty("\x1b[12;34H\x1b[6n");
  EXPECT_LE(most_held, 16u * 6);                         // 16 places of "ESC [ 1 ; 1 R"
  EXPECT_FALSE(read_key(KeyWait::no_wait).has_value());  // nothing in front of the user's keys
  port_->hold_output = false;
  EXPECT_EQ(send_host_replies(), 16);
  EXPECT_EQ(port_->written.substr(port_->written.size() - 8), "\x1b[12;34R");  // the newest last
}

TEST(HostReplyOnANetworkPort, ACommandThatWritesWaitsForNoAnswerHeldByASuspendedServer) {
  const KeepComHandle keep;
  TelnetPeer peer(TelnetPeer::Mode::RFC2217);
  ASSERT_FALSE(open_port_as(peer.name().c_str(), &com_handle));
  peer.send_command(std::string(1, static_cast<char>(108)));  // FLOWCONTROL-SUSPEND
  peer.send_data("k");
  char c = 0;
  const IoResult got = read_chars(com_handle, &c, 1);
  ASSERT_FALSE(got.error);  // the notice came before it
  ASSERT_EQ(got.count, 1u);
  host_reply_install();
  for (const char* answer : {"\x1b[1;1R", "\x1b[?1;2c", "\x1b[0n"})
    keep_host_reply(answer, std::char_traits<char>::length(answer));
  const std::size_t held = host_replies_held();
  ASSERT_FALSE(host_reply_start());
  for (int i = 0; i < 500 && host_replies_held() == held; ++i)
    std::this_thread::sleep_for(std::chrono::milliseconds(10));
  ASSERT_LT(host_replies_held(), held);  // the first is being written
  // Each answer waited a write time-out for the line: a transfer's key waited
  // behind all of them.
  const auto start = std::chrono::steady_clock::now();
  begin_command(true);
  const auto ms = std::chrono::duration_cast<std::chrono::milliseconds>(
                      std::chrono::steady_clock::now() - start)
                      .count();
  end_command();
  host_reply_stop();
  set_reply_sink(nullptr);
  (void)port_close(com_handle);
  std::cout << "a command behind answers to a suspended server: " << ms << " ms\n";
  EXPECT_LT(ms, 500);
  EXPECT_EQ(peer.received(), "");
}

}  // namespace
