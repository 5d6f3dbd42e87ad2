// BREAK, DTR and RTS and the modem lines on network ports: the COM-PORT-OPTION
// requests on the wire to the stand-in server and to Debian's ser2net, and the
// refusal of raw TCP.
#include <gtest/gtest.h>

#include <chrono>
#include <string>
#include <thread>

#include "platform/net/net_port.hpp"
#include "platform/testing/pty_pair.hpp"
#include "tests/support/build_paths.hpp"
#include "tests/support/fake_com.hpp"
#include "tests/support/net_port_steps.hpp"
#include "tests/support/ser2net_server.hpp"
#include "tests/support/telnet_peer.hpp"
#include "tests/support/temp_dir.hpp"

namespace {

PortHandle open_port(const std::string& name) {
  PortHandle h = PortHandle::NONE;
  EXPECT_FALSE(open_port_as(name.c_str(), &h));
  return h;
}

TEST(NetControls, BreakAndControlLinesGoOutAsSetControlRequests) {
  TelnetPeer peer(TelnetPeer::Mode::RFC2217);
  peer.answer_dtr_rts = true;
  const PortHandle h = open_port(peer.name());
  EXPECT_FALSE(port_set_break(h, true));
  EXPECT_FALSE(port_set_break(h, false));
  EXPECT_FALSE(port_set_outputs(h, {ModemLine::RTS}));  // DTR off, RTS on
  EXPECT_FALSE(port_set_outputs(h, {ModemLine::RTS}));  // as they are: nothing asked
  const auto cmds = peer.commands();
  ASSERT_EQ(4u, cmds.size());
  EXPECT_EQ(bytes({5, 5}), cmds[0]);
  EXPECT_EQ(bytes({5, 6}), cmds[1]);
  EXPECT_EQ(bytes({5, 9}), cmds[2]);
  EXPECT_EQ(bytes({5, 11}), cmds[3]);
  const PortResult<ModemLines> out = port_outputs(h);
  ASSERT_FALSE(out.error);
  EXPECT_EQ(out.value, ModemLines{ModemLine::RTS});
  (void)port_close(h);
}

TEST(NetControls, ABreakWaitsForNoAnswerFromTheServer) {
  // Alt-K runs on the keyboard thread: a server that never answers break
  // requests held every key behind two answer time-outs.
  TelnetPeer peer(TelnetPeer::Mode::RFC2217);
  peer.answer_break = false;
  const PortHandle h = open_port(peer.name());
  const auto start = std::chrono::steady_clock::now();
  EXPECT_FALSE(port_set_break(h, true));
  EXPECT_FALSE(port_set_break(h, false));
  const long ms = static_cast<long>(std::chrono::duration_cast<std::chrono::milliseconds>(
                                        std::chrono::steady_clock::now() - start)
                                        .count());
  EXPECT_LT(ms, NET_ANSWER_TIMEOUT_MS);  // each waited the whole time-out before
  for (int i = 0; i < 100 && peer.commands().size() < 2; ++i)
    std::this_thread::sleep_for(std::chrono::milliseconds(50));
  const auto cmds = peer.commands();
  ASSERT_EQ(2u, cmds.size());
  EXPECT_EQ(bytes({5, 5}), cmds[0]);
  EXPECT_EQ(bytes({5, 6}), cmds[1]);
  (void)port_close(h);
}

TEST(NetControls, ModemStateNoticesAreTheModemInput) {
  TelnetPeer peer(TelnetPeer::Mode::RFC2217);
  const PortHandle h = open_port(peer.name());
  // A request and its answer first: a notice that came before the server agreed to
  // the option would rightly be skipped unread.
  ASSERT_FALSE(port_set_break(h, false));
  struct Step {
    int notice;
    ModemLines lines;
  } steps[] = {{0xB1, {ModemLine::DCD, ModemLine::DSR, ModemLine::CTS}}, {0x41, {ModemLine::RI}}};
  for (const auto& s : steps) {
    ASSERT_TRUE(take_modem_notice(peer, h, s.notice));
    const PortResult<ModemLines> lines = port_inputs(h);
    ASSERT_FALSE(lines.error);
    EXPECT_EQ(s.lines, lines.value);
  }
  (void)port_close(h);
}

TEST(NetControls, RawTcpCannotBreakNorTellTheLines) {
  TelnetPeer peer(TelnetPeer::Mode::RAW_TCP);
  const PortHandle h = open_port(peer.name());
  EXPECT_EQ(port_set_break(h, true), std::errc::not_supported);
  EXPECT_EQ(port_outputs(h).error, std::errc::not_supported);
  EXPECT_EQ(port_inputs(h).error, std::errc::not_supported);
  EXPECT_EQ("", peer.received(0, 200));  // nothing went out as data either
  (void)port_close(h);
}

TEST(NetControls, Ser2netTakesTheBreakAndTheControlLines) {
  if (!have("ser2net")) GTEST_SKIP() << "needs ser2net";
  PtyPair pty;
  ASSERT_TRUE(pty.ok());
  TempDir dir;
  Ser2netServer server(dir, pty.slave_path(), Ser2netServer::Mode::RFC2217);
  ASSERT_TRUE(server.listening());
  const PortHandle h = open_port(server.name());
  EXPECT_FALSE(port_set_break(h, true));
  EXPECT_FALSE(port_set_break(h, false));
  EXPECT_FALSE(port_set_outputs(h, ModemLines{}));
  EXPECT_FALSE(port_set_outputs(h, DTR_AND_RTS));
  // The connection is still good: text passes after the requests.
  ASSERT_FALSE(write_text(h, "after").error);
  EXPECT_EQ("after", pty.receive(5000, 5));
  (void)port_close(h);
}

}  // namespace
