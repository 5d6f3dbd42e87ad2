// BREAK, DTR and RTS and the modem lines on network ports: the COM-PORT-OPTION
// requests on the wire to the stand-in server and to Debian's ser2net, and the
// refusal of raw TCP.
#include <gtest/gtest.h>

#include <chrono>
#include <string>
#include <thread>

#include "platform/dos_port.hpp"
#include "platform/net/net_port.hpp"
#include "platform/testing/pty_pair.hpp"
#include "tests/support/build_paths.hpp"
#include "tests/support/net_port_steps.hpp"
#include "tests/support/ser2net_server.hpp"
#include "tests/support/telnet_peer.hpp"
#include "tests/support/temp_dir.hpp"

namespace {

HFILE open_port(const std::string& name) {
  HFILE h = 0;
  USHORT action = 0;
  EXPECT_EQ(NO_ERROR, DosOpen(name.c_str(), &h, &action, 0, 0, 0x0001, 0x0012, 0));
  return h;
}

USHORT request(HFILE h, USHORT function) {
  USHORT err = 0;
  return DosDevIOCtl(&err, nullptr, function, IOCTL_ASYNC, h);
}

USHORT set_modem(HFILE h, UCHAR on, UCHAR off) {
  MODEMSTATUS modem = {on, off};
  USHORT err = 0;
  return DosDevIOCtl(&err, &modem, ASYNC_SETMODEMCTRL, IOCTL_ASYNC, h);
}

TEST(NetControls, BreakAndControlLinesGoOutAsSetControlRequests) {
  TelnetPeer peer(TelnetPeer::Mode::RFC2217);
  peer.answer_dtr_rts = true;
  const HFILE h = open_port(peer.name());
  EXPECT_EQ(NO_ERROR, request(h, ASYNC_SETBREAKON));
  EXPECT_EQ(NO_ERROR, request(h, ASYNC_SETBREAKOFF));
  EXPECT_EQ(NO_ERROR, set_modem(h, 0x00, 0xFE));  // DTR off
  EXPECT_EQ(NO_ERROR, set_modem(h, 0x02, 0xFF));  // RTS on
  const auto cmds = peer.commands();
  ASSERT_EQ(4u, cmds.size());
  EXPECT_EQ(bytes({5, 5}), cmds[0]);
  EXPECT_EQ(bytes({5, 6}), cmds[1]);
  EXPECT_EQ(bytes({5, 9}), cmds[2]);
  EXPECT_EQ(bytes({5, 11}), cmds[3]);
  UCHAR out = 0xFF;
  ASSERT_EQ(NO_ERROR, DosDevIOCtl(&out, nullptr, ASYNC_GETMODEMOUTPUT, IOCTL_ASYNC, h));
  EXPECT_EQ(0x02, out);
  DosClose(h);
}

TEST(NetControls, ABreakWaitsForNoAnswerFromTheServer) {
  // Alt-K runs on the keyboard thread: a server that never answers break
  // requests held every key behind two answer time-outs.
  TelnetPeer peer(TelnetPeer::Mode::RFC2217);
  peer.answer_break = false;
  const HFILE h = open_port(peer.name());
  const auto start = std::chrono::steady_clock::now();
  EXPECT_EQ(NO_ERROR, request(h, ASYNC_SETBREAKON));
  EXPECT_EQ(NO_ERROR, request(h, ASYNC_SETBREAKOFF));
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
  DosClose(h);
}

TEST(NetControls, ModemStateNoticesAreTheModemInput) {
  TelnetPeer peer(TelnetPeer::Mode::RFC2217);
  const HFILE h = open_port(peer.name());
  // A request and its answer first: a notice that came before the server agreed to
  // the option would rightly be skipped unread.
  ASSERT_EQ(NO_ERROR, request(h, ASYNC_SETBREAKOFF));
  struct Step {
    int notice;
    UCHAR lines;
  } steps[] = {{0xB1, MODEM_INPUT_DCD | MODEM_INPUT_DSR | MODEM_INPUT_CTS}, {0x41, MODEM_INPUT_RI}};
  for (const auto& s : steps) {
    ASSERT_TRUE(take_modem_notice(peer, h, s.notice));
    UCHAR lines = 0xFF;
    ASSERT_EQ(NO_ERROR, DosDevIOCtl(&lines, nullptr, ASYNC_GETMODEMINPUT, IOCTL_ASYNC, h));
    EXPECT_EQ(s.lines, lines);
  }
  DosClose(h);
}

TEST(NetControls, RawTcpCannotBreakNorTellTheLines) {
  TelnetPeer peer(TelnetPeer::Mode::RAW_TCP);
  const HFILE h = open_port(peer.name());
  EXPECT_EQ(ERROR_NOT_SUPPORTED, request(h, ASYNC_SETBREAKON));
  UCHAR lines = 0;
  EXPECT_EQ(ERROR_NOT_SUPPORTED,
            DosDevIOCtl(&lines, nullptr, ASYNC_GETMODEMOUTPUT, IOCTL_ASYNC, h));
  EXPECT_EQ(ERROR_NOT_SUPPORTED, DosDevIOCtl(&lines, nullptr, ASYNC_GETMODEMINPUT, IOCTL_ASYNC, h));
  EXPECT_EQ("", peer.received(0, 200));  // nothing went out as data either
  DosClose(h);
}

TEST(NetControls, Ser2netTakesTheBreakAndTheControlLines) {
  if (!have("ser2net")) GTEST_SKIP() << "needs ser2net";
  PtyPair pty;
  ASSERT_TRUE(pty.ok());
  TempDir dir;
  Ser2netServer server(dir, pty.slave_path(), Ser2netServer::Mode::RFC2217);
  ASSERT_TRUE(server.listening());
  const HFILE h = open_port(server.name());
  EXPECT_EQ(NO_ERROR, request(h, ASYNC_SETBREAKON));
  EXPECT_EQ(NO_ERROR, request(h, ASYNC_SETBREAKOFF));
  EXPECT_EQ(NO_ERROR, set_modem(h, 0x00, 0xFC));
  EXPECT_EQ(NO_ERROR, set_modem(h, 0x03, 0xFF));
  // The connection is still good: text passes after the requests.
  USHORT put = 0;
  ASSERT_EQ(NO_ERROR, DosWrite(h, "after", 5, &put));
  EXPECT_EQ("after", pty.receive(5000, 5));
  DosClose(h);
}

}  // namespace
