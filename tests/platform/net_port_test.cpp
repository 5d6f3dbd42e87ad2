// Network ports against a stand-in server on loopback: the settings reach it as
// COM-PORT-OPTION commands, its answers decide success, 0xFF passes both ways, its
// notices show in the COM status, and a dropped connection is a vanished device.
#include "platform/net/net_port.hpp"

#include <arpa/inet.h>
#include <gtest/gtest.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <mutex>
#include <string>
#include <thread>

#include "platform/clock.hpp"
#include "platform/net/net_connect.hpp"
#include "platform/thread.hpp"
#include "tests/support/fake_com.hpp"
#include "tests/support/net_port_steps.hpp"
#include "tests/support/queued_input.hpp"
#include "tests/support/telnet_peer.hpp"

namespace {

using Clock = std::chrono::steady_clock;

// Drives network ports through the port calls and checks errors, elapsed times and what a
// TelnetPeer on the other end received. A test shapes the peer, opens the port by the peer's name,
// sets the timing where reads or waits depend on it, and then compares. The connect tests use no
// peer, but addresses that refuse, names that do not parse, a lookup that hangs and a listener
// that never answers. State at namespace scope serves functions that are passed as plain pointers
// and so cannot capture: this handle is the one blocked_reader reads from.
PortHandle blocked_port = PortHandle::NONE;
// Counts the reads that returned in blocked_reader. Atomic because the test thread looks at it
// while the reader may still be running.
std::atomic<int> after_read{0};

// Uses the steady clock, so a change of the system time cannot bend a measurement. Fractions are
// cut off: 279.9 ms counts as 279.
long ms_since(Clock::time_point t) {
  return static_cast<long>(
      std::chrono::duration_cast<std::chrono::milliseconds>(Clock::now() - t).count());
}

// A failed open is reported, but the test goes on with NONE. The caller closes the handle.
PortHandle open_port(const std::string& name) {
  PortHandle h = PortHandle::NONE;
  EXPECT_FALSE(open_port_as(name.c_str(), &h));
  return h;
}

// The terminal's timing with a read time-out of its own, and the flow control
// (RTS/CTS when cts).
std::error_code set_timing(PortHandle h, Millis read_timeout, bool cts = false) {
  // An error code is true when it holds an error, so the flow control is set only after the timing
  // was taken, and the first failure is the one returned.
  if (const std::error_code e = port_set_timing(h, {Millis{1000}, read_timeout, ReadMode::ANY}))
    return e;
  return port_set_flow(h, cts ? Flow::RTS_CTS : Flow::NONE);
}

// Hands the error back unchecked, since some tests expect a refusal.
std::error_code set_rate(PortHandle h, std::uint32_t rate) {
  return port_set_rate(h, rate);
}

// One call, but on an RFC2217 port it becomes three commands: data size, parity and stop bits, in
// that order.
std::error_code set_line(PortHandle h, int data, Parity parity, StopBits stop) {
  return port_set_format(h, {data, parity, stop});
}

// Goes by the count, as the buffer is not cleared before a read and the data may itself hold zero
// bytes.
std::string text_of(const char* buf, const IoResult& r) {
  return std::string(buf, r.count);
}

// Checks the exact command bytes for rate, size, parity and stop bits, and that they arrive in the
// order of the calls.
TEST(NetPort, SettingsReachTheServerAsCommands) {
  struct Case {
    const char* name;
    std::uint32_t rate;
    int data;
    Parity parity;
    StopBits stop;
    // The rate goes as four bytes, highest first: 19200 is 0x4B00, so 0, 0, 0x4B, 0. Rate 65535
    // puts two 0xFF bytes in the value, which telnet doubles on the wire; the peer's record is
    // expected to show them single.
    std::string rate_cmd, size_cmd, parity_cmd, stop_cmd;
  } cases[] = {
      {"19200_8N1", 19200, 8, Parity::NONE, StopBits::ONE, bytes({1, 0, 0, 0x4B, 0x00}),
       bytes({2, 8}), bytes({3, 1}), bytes({4, 1})},
      {"2400_7E2", 2400, 7, Parity::EVEN, StopBits::TWO, bytes({1, 0, 0, 0x09, 0x60}),
       bytes({2, 7}), bytes({3, 3}), bytes({4, 2})},
      {"mark_5_bits", 300, 5, Parity::MARK, StopBits::ONE, bytes({1, 0, 0, 0x01, 0x2C}),
       bytes({2, 5}), bytes({3, 4}), bytes({4, 1})},
      {"space_odd_rate_ff", 65535, 6, Parity::SPACE, StopBits::ONE, bytes({1, 0, 0, 0xFF, 0xFF}),
       bytes({2, 6}), bytes({3, 5}), bytes({4, 1})},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    // A new peer for each case, so its list of commands starts empty.
    TelnetPeer peer(TelnetPeer::Mode::RFC2217);
    const PortHandle h = open_port(peer.name());
    EXPECT_FALSE(set_rate(h, c.rate));
    EXPECT_FALSE(set_line(h, c.data, c.parity, c.stop));
    const auto cmds = peer.commands();
    // Guards the indexes below and also shows that opening the port adds no command of its own to
    // the list.
    ASSERT_EQ(4u, cmds.size());
    EXPECT_EQ(c.rate_cmd, cmds[0]);
    EXPECT_EQ(c.size_cmd, cmds[1]);
    EXPECT_EQ(c.parity_cmd, cmds[2]);
    EXPECT_EQ(c.stop_cmd, cmds[3]);
    (void)port_close(h);
  }
}

// Each block has its own peer and port, so one refusal cannot colour the next.
TEST(NetPort, RefusalsAndSilence) {
  {
    SCOPED_TRACE("rate answered with another rate");
    TelnetPeer peer(TelnetPeer::Mode::RFC2217);
    // The peer now answers 9600 whatever is asked: asking for 19200 fails, asking for 9600
    // succeeds because the answer matches.
    peer.rate_answer = 9600;
    const PortHandle h = open_port(peer.name());
    EXPECT_EQ(set_rate(h, 19200), std::errc::invalid_argument);
    EXPECT_FALSE(set_rate(h, 9600));
    (void)port_close(h);
  }
  {
    SCOPED_TRACE("COM-PORT-OPTION refused");
    TelnetPeer peer(TelnetPeer::Mode::RFC2217);
    // Set before the open, so that the refusal already holds when the option is negotiated.
    peer.refuse_com_port = true;
    const PortHandle h = open_port(peer.name());
    EXPECT_EQ(set_rate(h, 9600), std::errc::protocol_error);
    (void)port_close(h);
  }
  {
    SCOPED_TRACE("DTR and RTS left unanswered count as taken, after a short wait");
    TelnetPeer peer(TelnetPeer::Mode::RFC2217);
    const PortHandle h = open_port(peer.name());
    // A setting that is answered comes first, so the option is agreed before the clock starts and
    // the time below is that of the DTR and RTS requests.
    EXPECT_FALSE(set_rate(h, 9600));
    const auto start = Clock::now();
    EXPECT_FALSE(port_set_outputs(h, DTR_AND_RTS));
    const long took = ms_since(start);
    // The lower bound shows that an answer was waited for; the upper one, that the silence of both
    // requests together stays short.
    EXPECT_GE(took, 400);
    EXPECT_LE(took, 3000);
    const auto cmds = peer.commands();
    // The rate command, then DTR on (5, 8) and RTS on (5, 11).
    ASSERT_EQ(3u, cmds.size());
    EXPECT_EQ(bytes({5, 8}), cmds[1]);
    EXPECT_EQ(bytes({5, 11}), cmds[2]);
    (void)port_close(h);
  }
  {
    SCOPED_TRACE("raw TCP takes every setting and sends nothing");
    TelnetPeer peer(TelnetPeer::Mode::RAW_TCP);
    const PortHandle h = open_port(peer.name());
    EXPECT_FALSE(set_rate(h, 1200));
    EXPECT_FALSE(set_line(h, 7, Parity::EVEN, StopBits::TWO));
    EXPECT_FALSE(set_timing(h, Millis{100}));
    // Any telnet byte sent for these settings would reach a raw TCP peer as data and show up here.
    EXPECT_EQ("", peer.received(0, 200));
    (void)port_close(h);
  }
}

// Drops the error of the call, so it suits only checks that are about the status flags.
PortStatus status_of(PortHandle h) {
  return port_status(h).value;
}

// Joins the port's name and the reason as "NAME: reason", or gives an empty string when no failure
// is recorded.
std::string failure_reason() {
  const PortFailure& f = port_failure();
  if (f.kind == PortFailureKind::NONE) return "";
  return f.path + ": " + f.reason_text();
}

TEST(NetPort, ASettingThatFailsSaysWhy) {
  struct Case {
    const char* name;
    // A plain function pointer: the lambdas in the table capture nothing and can change only the
    // peer they are given.
    void (*set_up)(TelnetPeer&);
    std::uint32_t rate;
    std::errc error;
    const char* reason;  // after "NAME: "
  } cases[] = {
      {"another_rate", [](TelnetPeer& p) { p.rate_answer = 9600; }, 19200,
       std::errc::invalid_argument, "the server set 9600 bit/s"},
      {"answer_too_short", [](TelnetPeer& p) { p.short_rate_answer = true; }, 9600,
       std::errc::invalid_argument, "the server's answer to the bit rate has 2 bytes, not 4"},
      {"option_refused", [](TelnetPeer& p) { p.refuse_com_port = true; }, 9600,
       std::errc::protocol_error,
       "the server refuses the COM-PORT-OPTION (for raw bytes, name the port tcp://)"},
      {"silent_server", [](TelnetPeer& p) { p.silent = true; }, 9600, std::errc::timed_out,
       "the server did not answer the COM-PORT-OPTION within 2 s"},
      // The system's words follow: a close, or a reset where our requests were
      // still unread on the server's side.
      {"connection_closed", [](TelnetPeer& p) { p.silent = true; }, 9600, std::errc::not_connected,
       "the connection was lost: "},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    TelnetPeer peer(TelnetPeer::Mode::RFC2217);
    // Before the open, so the peer behaves this way from the first byte.
    c.set_up(peer);
    const PortHandle h = open_port(peer.name());
    // This case needs a step after the open: the link must exist before it can be lost.
    if (std::string(c.name) == "connection_closed") {
      peer.send_raw("");  // waits until the server has the connection
      peer.drop();
    }
    EXPECT_EQ(set_rate(h, c.rate), c.error);
    // Built at run time, since the peer's name is not known to the table.
    const std::string want = peer.name() + ": " + c.reason;
    const std::string got = failure_reason();
    // A reason ending in a space is only a beginning, as the system's words after it vary. If the
    // message is shorter, substr gives all of it and the comparison fails cleanly.
    if (want.back() == ' ')
      EXPECT_EQ(want, got.substr(0, want.size()));
    else
      EXPECT_EQ(want, got);
    (void)port_close(h);
  }
}

// A subnegotiation that never ends must not be collected without limit, nor cost the data that
// came before it.
TEST(NetPort, AServerThatBreaksTheTelnetLinkIsALostPort) {
  TelnetPeer peer(TelnetPeer::Mode::RFC2217);
  const PortHandle h = open_port(peer.name());
  ASSERT_FALSE(set_timing(h, Millis{300}));
  peer.send_data("seen");
  // 0xFF 0xFA opens a telnet subnegotiation for option 44; 20000 bytes follow without the 0xFF
  // 0xF0 that would close it.
  peer.send_raw(std::string{'\xff', '\xfa', 44, 107} + std::string(20000, 'a'));  // no end
  std::string got;
  char buf[64];
  std::error_code rc;
  // Bounded: 20 reads of 300 ms end the loop after some 6 s even if no error ever comes.
  for (int i = 0; i < 20 && !rc; ++i) {
    const IoResult r = read_chars(h, buf, sizeof buf);
    rc = r.error;
    // Appended before the loop looks at the error, so bytes that come along with one are counted
    // too.
    got.append(buf, r.count);
  }
  EXPECT_EQ(rc, std::errc::io_error);
  EXPECT_EQ("seen", got);
  EXPECT_TRUE(status_of(h).gone);
  (void)port_close(h);
}

TEST(NetPort, WhatArrivesWhileASettingWaitsIsHeldBackNotKept) {
  // The server floods data before it answers; nobody reads the port meanwhile.
  TelnetPeer peer(TelnetPeer::Mode::RFC2217);
  const PortHandle h = open_port(peer.name());
  // One MiB, sent up to 256 times by the thread below.
  const std::string block(1 << 20, 'd');
  std::atomic<bool> stop{false};
  std::thread flood([&] {
    for (int i = 0; i < 256 && !stop; ++i) peer.send_data(block);  // 256 MiB, past every buffer
  });
  // Gives the flood time to fill the buffers before the setting is sent.
  std::this_thread::sleep_for(std::chrono::milliseconds(300));
  EXPECT_FALSE(set_rate(h, 9600));  // its answer is behind the data: taken after a wait
  std::this_thread::sleep_for(std::chrono::milliseconds(300));
  // TCP holds the server back once the port's buffer is full: only what the
  // socket buffers hold has left it.
  EXPECT_LT(peer.bytes_sent.load(), std::size_t{64} << 20);
  // The flag is looked at only between blocks, and the thread may be stuck inside a send. Closing
  // the port breaks the connection and frees it, so the join has to come after the close.
  stop = true;
  (void)port_close(h);
  flood.join();
}

TEST(NetPort, EveryByteValuePassesBothWays) {
  std::string all;
  for (int i = 0; i < 256; ++i) all += static_cast<char>(i);
  // Together with the last byte of the loop this makes a run of six 0xFF, in 261 bytes: a decoder
  // that pairs them wrongly loses or adds some.
  all += std::string(5, '\xff');
  for (auto mode : {TelnetPeer::Mode::RFC2217, TelnetPeer::Mode::RAW_TCP}) {
    TelnetPeer peer(mode);
    SCOPED_TRACE(peer.name());
    const PortHandle h = open_port(peer.name());
    ASSERT_FALSE(set_timing(h, Millis{1000}));
    const IoResult n = write_text(h, all);
    ASSERT_FALSE(n.error);
    // Counts the caller's bytes, not the longer form with each 0xFF doubled that goes over a
    // telnet link.
    EXPECT_EQ(all.size(), n.count);
    EXPECT_EQ(all, peer.received(all.size(), 3000));
    peer.send_data(all);
    std::string got;
    char buf[512];
    // A read may bring only a part, so parts are gathered. A read without bytes means the time-out
    // passed; the break then lets the comparison fail instead of looping for ever.
    while (got.size() < all.size()) {
      const IoResult r = read_chars(h, buf, sizeof buf);
      ASSERT_FALSE(r.error);
      if (r.count == 0) break;
      got.append(buf, r.count);
    }
    EXPECT_EQ(all, got);
    (void)port_close(h);
  }
}

// Tells the three read modes apart by the time a read takes and by what it brings.
TEST(NetPort, ReadsKeepTheDeviceTimeouts) {
  struct Case {
    const char* name;
    ReadMode mode;
    Millis read_timeout;
    long later_ms;  // the server sends "xyz" after this (-1: never)
    const char* expect;
    // The lower bounds lie 20 ms under the nominal time, 280 for 300 and 130 for 150, to allow for
    // rounding and a thread that starts its delay before the clock is read.
    long min_ms, max_ms;
  } cases[] = {
      {"silent_wait_for_something", ReadMode::ANY, Millis{300}, -1, "", 280, 1500},
      // The upper bounds stay well below the 2 s time-out they tell apart, wide
      // enough for a loaded machine.
      {"late_arrival_returns_at_once", ReadMode::ANY, Millis{2000}, 150, "xyz", 130, 1700},
      {"normal_returns_part_after_silence", ReadMode::ALL_UNTIL_QUIET, Millis{300}, 0, "xyz", 280,
       1500},
      {"nowait_returns_at_once", ReadMode::NO_WAIT, Millis{2000}, -1, "", 0, 800},
  };
  for (auto mode : {TelnetPeer::Mode::RFC2217, TelnetPeer::Mode::RAW_TCP}) {
    for (const auto& c : cases) {
      TelnetPeer peer(mode);
      SCOPED_TRACE(peer.name() + " " + c.name);
      const PortHandle h = open_port(peer.name());
      ASSERT_FALSE(port_set_timing(h, {Millis{1000}, c.read_timeout, c.mode}));
      std::thread later;
      // Data that is there from the start is sent before the read, whenever the
      // peer's side takes the connection on a loaded machine.
      if (c.later_ms == 0) peer.send_data("xyz");
      if (c.later_ms > 0)
        later = std::thread([&] {
          std::this_thread::sleep_for(std::chrono::milliseconds(c.later_ms));
          peer.send_data("xyz");
        });
      char buf[16];
      const auto start = Clock::now();
      // Asks for 8 bytes where at most 3 come: ANY returns with those at once, ALL_UNTIL_QUIET
      // goes on until the line has been silent for 300 ms.
      const IoResult r = read_chars(h, buf, 8);
      EXPECT_FALSE(r.error);
      const long took = ms_since(start);
      // Joined before the thread object goes out of scope, as destroying a joinable thread ends
      // the program.
      if (later.joinable()) later.join();
      EXPECT_EQ(std::string(c.expect), text_of(buf, r));
      EXPECT_GE(took, c.min_ms);
      EXPECT_LE(took, c.max_ms);
      (void)port_close(h);
    }
  }
}

// The receive thread waits for input without the port lock and reads only once
// something has come: the wait must tell data from telnet commands, leave what
// came for the read, and act on negotiation and answers meanwhile.
TEST(NetPort, AWaitForInputEndsOnDataOnly) {
  for (auto mode : {TelnetPeer::Mode::RFC2217, TelnetPeer::Mode::RAW_TCP}) {
    TelnetPeer peer(mode);
    SCOPED_TRACE(peer.name());
    const PortHandle h = open_port(peer.name());
    // With RTS/CTS on, so that a low CTS shows as waiting_for_cts in the status.
    ASSERT_FALSE(set_timing(h, Millis{2000}, true));

    // An idle line: the whole time passes and nothing is taken.
    auto start = Clock::now();
    EXPECT_EQ(port_wait_input(h, Millis{300}), std::errc::timed_out);
    long took = ms_since(start);
    EXPECT_GE(took, 280);
    EXPECT_LE(took, 3000);

    if (mode == TelnetPeer::Mode::RFC2217) {
      // A notice alone is acted on while waiting, and is no input.
      peer.send_command(bytes({107, 0x80}));  // CTS low
      // Bytes did arrive, but none of them data, so the wait has to run its full time.
      EXPECT_EQ(port_wait_input(h, Millis{500}), std::errc::timed_out);
      EXPECT_TRUE(status_of(h).waiting_for_cts);
      // In the notice 0x80 is DCD and 0x10 is CTS: 0x80 alone means CTS low, 0x90 has both.
      peer.send_command(bytes({107, 0x90}));  // CTS high again
      EXPECT_EQ(port_wait_input(h, Millis{500}), std::errc::timed_out);
      EXPECT_FALSE(status_of(h).waiting_for_cts);
    }

    // Data that comes later ends the wait at once, and is left for the read.
    std::thread later([&] {
      std::this_thread::sleep_for(std::chrono::milliseconds(150));
      peer.send_data("x\xffz");
    });
    start = Clock::now();
    EXPECT_FALSE(port_wait_input(h, Millis{5000}));
    took = ms_since(start);
    // Joined before the checks: an ASSERT in the loop below returns from the test, which must not
    // happen with the thread still joinable.
    later.join();
    EXPECT_GE(took, 130);
    EXPECT_LE(took, 3000);  // far below the wait's 5 s
    std::string got;
    char buf[8];
    while (got.size() < 3) {
      const IoResult r = read_chars(h, buf, sizeof buf);
      ASSERT_FALSE(r.error);
      if (r.count == 0) break;
      got.append(buf, r.count);
    }
    // The 0xFF comes back as one byte in both modes, although telnet sends it as two.
    EXPECT_EQ("x\xffz", got);
    // A wait of zero length only asks whether something is there.
    EXPECT_EQ(port_wait_input(h, Millis{0}), std::errc::timed_out);  // all of it was read
    (void)port_close(h);
  }
}

// As on a device: what the waiting receive thread took in while a command read
// reaches that read at once.
TEST(NetPort, AReadSeesWhatAWaitingThreadTookIn) {
  for (auto mode : {TelnetPeer::Mode::RFC2217, TelnetPeer::Mode::RAW_TCP}) {
    TelnetPeer peer(mode);
    SCOPED_TRACE(peer.name());
    const PortHandle h = open_port(peer.name());
    const long slowest = slowest_read_beside_a_waiting_thread(
        h, [&](const std::string& b) { peer.send_data(b); }, 12);
    // A negative result is the helper's sign that a byte was missed; otherwise it is the slowest
    // read in ms.
    EXPECT_GE(slowest, 0) << "a read did not bring its byte";
    EXPECT_LT(slowest, 1500) << "a read waited out its time-out";
    (void)port_close(h);
  }
}

TEST(NetPort, ASettingIsAnsweredWhileAThreadWaitsForInput) {
  TelnetPeer peer(TelnetPeer::Mode::RFC2217);
  const PortHandle h = open_port(peer.name());
  ASSERT_FALSE(set_timing(h, Millis{2000}));
  // Starts at a value that is no result of the wait, so the 0 checked at the end can only come
  // from a wait that ended in success.
  std::atomic<int> waited{-1};
  std::thread waiter([&] { waited = port_wait_input(h, Millis{4000}).value(); });
  // Lets the thread get into its wait before the setting is made.
  std::this_thread::sleep_for(std::chrono::milliseconds(100));
  // The waiting thread holds the socket: it passes the server's answer on.
  peer.rate_answer = 4800;
  // A wrong rate is answered on purpose: this error needs the answer itself, while an answer lost
  // to the waiting thread would show as a time-out.
  EXPECT_EQ(set_rate(h, 9600), std::errc::invalid_argument);
  EXPECT_EQ(peer.name() + ": the server set 4800 bit/s", failure_reason());
  // Real data ends the wait; the server's answer alone did not count as input.
  peer.send_data("k");
  waiter.join();
  EXPECT_EQ(0, waited.load());
  (void)port_close(h);
}

TEST(NetPort, AWriteTimesOutWhenTheServerTakesNothing) {
  TelnetPeer peer(TelnetPeer::Mode::RFC2217);
  // Set before the open, so nothing is drained and the buffers on both sides fill up.
  peer.reading = false;
  const PortHandle h = open_port(peer.name());
  ASSERT_FALSE(port_set_timing(h, {Millis{100}, Millis{100}, ReadMode::ANY}));
  static std::uint8_t block[4096];
  // Not zero, so that the loop is entered.
  std::size_t written = 1;
  long took = 0;
  // 20000 blocks of 4096 bytes are about 78 MiB. The loop normally ends earlier, at the first
  // write that places nothing.
  for (int i = 0; i < 20000 && written != 0; ++i) {  // past every socket buffer
    const auto start = Clock::now();
    const IoResult w = port_write(h, block);
    // A write that times out is no error; it tells so by a count of 0.
    ASSERT_FALSE(w.error);
    written = w.count;
    // Overwritten each round, so what remains is the time of the last write, the one that waited
    // 100 ms in vain.
    took = ms_since(start);
  }
  EXPECT_EQ(0u, written);
  EXPECT_GE(took, 80);
  EXPECT_LE(took, 4000);
  EXPECT_TRUE(status_of(h).queue_full);
  (void)port_close(h);
}

TEST(NetPort, ModemNoticesShowInTheComStatus) {
  TelnetPeer peer(TelnetPeer::Mode::RFC2217);
  const PortHandle h = open_port(peer.name());
  ASSERT_FALSE(set_timing(h, Millis{200}, true));
  struct Step {
    const char* name;
    int modem;
    // Fields not named keep their defaults, and the whole status is compared, so any other flag
    // that is set fails the step.
    PortStatus expect;
  } steps[] = {{"cts_low", 0x80, {.waiting_for_cts = true}}, {"cts_high", 0x90, {}}};
  for (const auto& s : steps) {
    SCOPED_TRACE(s.name);
    ASSERT_TRUE(take_modem_notice(peer, h, s.modem));
    const PortResult<PortStatus> status = port_status(h);
    ASSERT_FALSE(status.error);
    EXPECT_EQ(s.expect, status.value);
  }
  (void)port_close(h);
}

TEST(NetPort, ADroppedConnectionIsALostPort) {
  TelnetPeer peer(TelnetPeer::Mode::RFC2217);
  const PortHandle h = open_port(peer.name());
  ASSERT_FALSE(set_timing(h, Millis{300}));
  peer.send_data("last");
  // Lets the text arrive before the connection goes away.
  std::this_thread::sleep_for(std::chrono::milliseconds(100));
  peer.drop();
  char buf[16];
  IoResult r = read_chars(h, buf, sizeof buf);
  EXPECT_FALSE(r.error);  // what came before the drop
  EXPECT_EQ("last", text_of(buf, r));
  // Twice, because the loss must be reported again on each later read and not only once.
  for (int i = 0; i < 2; ++i) {
    const auto start = Clock::now();
    r = read_chars(h, buf, sizeof buf);
    EXPECT_EQ(r.error, std::errc::io_error);
    EXPECT_EQ(0u, r.count);
    EXPECT_GE(ms_since(start), 280);  // no spinning for a caller that loops on it
  }
  const PortStatus status = port_status(h).value;
  EXPECT_TRUE(status.gone);
  (void)port_close(h);
}

// Two addresses where nothing listens, a name without a port number and a scheme that is not
// taken. Each must leave its own words in port_open_detail.
TEST(NetPort, AFailedConnectSaysWhy) {
  struct Case {
    const char* name;
    std::errc error;
    const char* detail;
  } cases[] = {
      {"rfc2217://127.0.0.1:1", std::errc::connection_refused,
       "rfc2217://127.0.0.1:1: Connection refused"},
      {"tcp://[::1]:1", std::errc::connection_refused, "tcp://[::1]:1: Connection refused"},
      {"tcp://127.0.0.1", std::errc::no_such_file_or_directory,
       "tcp://127.0.0.1: not a network port name"},
      {"telnet://127.0.0.1:23", std::errc::no_such_file_or_directory,
       "telnet://127.0.0.1:23: not a network port name"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    PortHandle h = PortHandle::NONE;
    EXPECT_EQ(open_port_as(c.name, &h), c.error);
    EXPECT_EQ(c.detail, port_open_detail());
  }
  // A later open that fails with nothing more to say leaves no stale reason.
  PortHandle h = PortHandle::NONE;
  EXPECT_TRUE(open_port_as("NOSUCHDEV", &h));
  EXPECT_EQ("", port_open_detail());
}

// Guards the two variables below, which the thread in the lookup and the test share.
std::mutex lookup_mu;
std::condition_variable lookup_cv;
bool lookup_released = false;
// Lets the test wait until no thread is inside hanging_lookup any more.
int lookups_running = 0;

// A name lookup that hangs until the test lets it go.
int hanging_lookup(const char*, const char*, const addrinfo*, addrinfo** found) {
  std::unique_lock<std::mutex> lk(lookup_mu);
  ++lookups_running;
  // Gives up the mutex while it waits, so the test can take it to set the flag. The condition is
  // checked again after each wake-up.
  lookup_cv.wait(lk, [] { return lookup_released; });
  --lookups_running;
  lookup_cv.notify_all();
  *found = nullptr;
  return EAI_NONAME;
}

TEST(NetPort, ANameLookupThatHangsEndsWithTheConnectTimeOut) {
  // Must be in place before the open, which starts the lookup.
  set_name_lookup(hanging_lookup);
  PortHandle h = PortHandle::NONE;
  const auto start = Clock::now();
  EXPECT_TRUE(open_port_as("rfc2217://slow.example:2217", &h));
  EXPECT_EQ(port_failure().kind, PortFailureKind::NO_SERVER);
  const long took = ms_since(start);
  // Allows 100 ms under the time-out for timer differences; 3 s over it leaves room for a loaded
  // machine.
  EXPECT_GE(took, NET_CONNECT_TIMEOUT_MS - 100);
  EXPECT_LE(took, NET_CONNECT_TIMEOUT_MS + 3000);
  EXPECT_EQ("rfc2217://slow.example:2217: the name lookup took longer than 5 s",
            port_open_detail());
  // Puts the normal lookup back for the tests that follow. The call already hanging is not
  // affected and is let go below.
  set_name_lookup(nullptr);
  std::unique_lock<std::mutex> lk(lookup_mu);
  lookup_released = true;
  lookup_cv.notify_all();
  // The open gave up, but its lookup is still running; the test stays until it has left the
  // function.
  lookup_cv.wait(lk, [] { return lookups_running == 0; });
}

TEST(NetPort, APortNumberOutOfRangeIsNoNetworkName) {
  // One number above 65535, zero, and one of six digits: each is turned down as a name, before any
  // connect.
  for (const char* name : {"tcp://127.0.0.1:99999", "tcp://127.0.0.1:0", "rfc2217://h:123456"}) {
    SCOPED_TRACE(name);
    PortHandle h = PortHandle::NONE;
    EXPECT_EQ(open_port_as(name, &h), std::errc::no_such_file_or_directory);
    EXPECT_EQ(std::string(name) + ": not a network port name", port_open_detail());
  }
}

TEST(NetPort, AConnectThatGetsNoAnswerGivesUpAfterItsTimeOut) {
  // A listener whose queue is full drops new connection requests unanswered.
  const int listener = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
  // The port stays 0, so the system picks a free one, which getsockname reads back below.
  sockaddr_in a{};
  a.sin_family = AF_INET;
  a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  socklen_t len = sizeof a;
  ASSERT_EQ(0, ::bind(listener, reinterpret_cast<sockaddr*>(&a), sizeof a));
  // On Linux a backlog of 0 still holds one connection. The filler takes that place and is never
  // accepted, so the next request gets no answer.
  ASSERT_EQ(0, ::listen(listener, 0));
  ASSERT_EQ(0, ::getsockname(listener, reinterpret_cast<sockaddr*>(&a), &len));
  const int filler = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
  ASSERT_EQ(0, ::connect(filler, reinterpret_cast<sockaddr*>(&a), sizeof a));
  const std::string name = "tcp://127.0.0.1:" + std::to_string(ntohs(a.sin_port));
  PortHandle h = PortHandle::NONE;
  const auto start = Clock::now();
  EXPECT_EQ(open_port_as(name.c_str(), &h), std::errc::timed_out);
  const long took = ms_since(start);
  EXPECT_GE(took, NET_CONNECT_TIMEOUT_MS - 100);
  EXPECT_LE(took, NET_CONNECT_TIMEOUT_MS + 3000);
  EXPECT_EQ(name + ": Connection timed out", std::string(port_open_detail()));
  ::close(filler);
  ::close(listener);
}

// Runs on a Thread, whose function gets no argument here, hence the handle in a global.
void blocked_reader() {
  char buf[8];
  (void)read_chars(blocked_port, buf, sizeof buf);
  ++after_read;  // must never run once stopped
  // Keeps the thread alive if the read did return, so that the counter is what tells the two
  // outcomes apart.
  for (;;) sleep_for(Millis(1000));
}

TEST(NetPort, AStopEndsAThreadBlockedInARead) {
  TelnetPeer peer(TelnetPeer::Mode::RFC2217);
  // Set before the thread starts, since the reader uses it at once.
  blocked_port = open_port(peer.name());
  // A 30 s read time-out.
  ASSERT_FALSE(port_set_timing(blocked_port, {Millis{1000}, Millis{30000}, ReadMode::ANY}));
  Thread reader;
  ASSERT_FALSE(reader.start(blocked_reader));
  // Time for the reader to get into its read; stopping it earlier would not test a blocked one.
  std::this_thread::sleep_for(std::chrono::milliseconds(100));
  const auto start = Clock::now();
  reader.stop();
  EXPECT_LT(ms_since(start), 5000);  // far below the read's 30 s
  // Would complete the read if the thread were still in it, and the counter would then rise to 1.
  peer.send_data("late");
  std::this_thread::sleep_for(std::chrono::milliseconds(100));
  EXPECT_EQ(0, after_read.load());
  (void)port_close(blocked_port);
}

}  // namespace
