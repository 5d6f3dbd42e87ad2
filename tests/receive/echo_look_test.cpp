// The keyboard thread's look for a typed key's echo, on the fake platform: keys
// are written when typed whether the host echoes or not, and what the host sends
// reaches the screen, the capture and the transfer auto-start once and in order,
// whichever thread shows it.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "keys/keyboard_loop.hpp"
#include "keys/zmodem_auto.hpp"
#include "line/shared_state.hpp"
#include "platform/fake/fake_backend.hpp"
#include "platform/serial_port.hpp"
#include "receive/capture_file.hpp"
#include "receive/receive_loop.hpp"
#include "tests/support/fake_com.hpp"
#include "tests/support/temp_dir.hpp"
#include "transfer/zmodem/zmodem_wire.hpp"

namespace {

class EchoLook : public ::testing::Test {
 protected:
  void SetUp() override {
    port_ = &open_fake_com1(p_.fake);
    command_keys = {};
    receive_hooks = ReceiveHooks{nullptr, zmodem_watch};  // the transfer auto-start watches
    ASSERT_FALSE(open_capture(dir_.path("cap.log").c_str()));
  }
  // The capture as written so far, once closed.
  std::string captured() {
    capture_state.file.close();
    capture_state.on = false;
    return dir_.read("cap.log");
  }
  void TearDown() override {
    receive_hooks = {};
    capture_state.file.close();
    capture_state.on = false;
    (void)port_close(com_handle);
  }
  // What the receive thread does between two keys: shows what has come.
  void receive_rounds() {
    while (com_receive_once(0) > 0) {
    }
  }
  struct Typed {
    unsigned long long at;
    char key;
  };
  // Types each key at its time and runs the keyboard thread's step for it, the
  // receive thread's rounds after each.
  void type_and_step(const std::vector<Typed>& keys) {
    for (const Typed& k : keys) p_.fake.type_key(static_cast<UCHAR>(k.key), 0, k.at);
    for (std::size_t i = 0; i < keys.size(); ++i) {
      keyboard_step();
      receive_rounds();
    }
  }
  std::string screen_text() {
    std::string s;
    for (int row = 0; row < 25; ++row) {
      const std::string r = screen_row_text(row);
      s += r.substr(0, r.find_last_not_of(' ') + 1) + "\n";
    }
    return s;
  }
  FakePlatform p_;
  FakePort* port_ = nullptr;
  TempDir dir_;
};

TEST_F(EchoLook, AKeyGoesOutWhenTypedWhetherTheHostEchoesOrNot) {
  // The host echoes until a password prompt turns its echo off.
  bool echoing = true;
  port_->peer = [&](std::string_view bytes) {
    if (echoing) port_->send(bytes);
  };
  const std::vector<Typed> echoed = {{10, 'a'}, {20, 'b'}};
  type_and_step(echoed);
  ASSERT_EQ(port_->pending(), 0u);
  echoing = false;
  // Typed faster than the look lasts, two at one moment, then one more key
  // well after the rest.
  const std::vector<Typed> silent = {{30, 's'}, {31, 'e'}, {32, 'c'}, {33, 'r'},  {34, 'e'},
                                     {35, 't'}, {36, '1'}, {36, '2'}, {100, '\r'}};
  type_and_step(silent);
  std::vector<Typed> all = echoed;
  all.insert(all.end(), silent.begin(), silent.end());
  ASSERT_EQ(port_->writes.size(), all.size());
  for (std::size_t i = 0; i < all.size(); ++i) {
    EXPECT_EQ(port_->writes[i].bytes, std::string(1, all[i].key)) << i;
    EXPECT_EQ(port_->writes[i].at, all[i].at) << "key " << i << " waited";
  }
  // The keys that went unechoed ended the look: after the last, none is made.
  EXPECT_EQ(p_.fake.now, 100u);
}

TEST_F(EchoLook, WhatTheHostSendsIsShownOnceAndInOrderWhicheverThreadReadsIt) {
  std::string listing;
  for (int i = 0; i < 60; ++i) listing += "line " + std::to_string(i) + " of the listing\r\n";
  ZOut zrqinit;
  const UCHAR flags[4] = {0, 0, 0, 0};
  zm_hex_header(zrqinit, ZRQINIT, flags);
  const std::string sz(reinterpret_cast<const char*>(zrqinit.bytes), zrqinit.len);
  // Each key echoed; "!" brings a listing longer than one read, "z" a ZModem
  // start; between two keys the host says something of its own.
  port_->peer = [&](std::string_view bytes) {
    port_->send(bytes);
    if (bytes == "!") port_->send(listing);
    if (bytes == "z") port_->send(sz);
  };
  p_.fake.type_key('a', 0, 10);
  keyboard_step();
  receive_rounds();  // the first echo: the receive thread's
  // Once the host has shown that it echoes, the thread that wrote the key draws
  // the echo before the receive thread looks.
  p_.fake.type_key('b', 0, 20);
  keyboard_step();
  EXPECT_EQ(port_->pending(), 0u);
  EXPECT_NE(screen_text().find("ab"), std::string::npos) << screen_text();
  receive_rounds();
  port_->send_at(45, "[tick]");
  for (const Typed& k : std::vector<Typed>{{30, '!'}, {40, 'c'}, {50, 'd'}, {60, 'z'}}) {
    p_.fake.type_key(static_cast<UCHAR>(k.key), 0, k.at);
    keyboard_step();
    receive_rounds();
  }
  EXPECT_TRUE(p_.fake.keys.take_wake()) << "the ZModem start was not seen";
  EXPECT_EQ(captured(), "ab!" + listing + "c[tick]dz" + sz);
  // The header's CR and XON land on the "c[" of the last row.
  const std::string screen = screen_text();
  const std::size_t last = screen.find("line 59 of the listing\n");
  ASSERT_NE(last, std::string::npos) << screen;
  EXPECT_EQ(screen.find("tick]dz**"), last + 25) << screen;
}

TEST_F(EchoLook, WithoutAWaitOnPortAndKeysTogetherNoLookIsMade) {
  p_.fake.port_and_keys = false;  // as a network port
  port_->peer = [&](std::string_view bytes) { port_->send(bytes); };
  type_and_step({{10, 'a'}, {20, 'b'}});
  p_.fake.type_key('c', 0, 30);
  keyboard_step();
  EXPECT_EQ(port_->pending(), 1u);  // left to the receive thread
  receive_rounds();
  EXPECT_EQ(captured(), "abc");
}

}  // namespace
