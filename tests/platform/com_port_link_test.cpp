// The telnet layer of network ports on its own: negotiation, 0xFF in data both
// ways, commands split across reads, a refused option and the server's notices.
#include "platform/net/com_port_link.hpp"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "platform/net/rfc2217_codes.hpp"

namespace {

// Feeds a ComPortLink hand-made server bytes and checks what comes out: bytes to send, data for
// the reader and the state it keeps. No socket is involved; feed() plays the server, take_out()
// the socket and take_data() the reader. request() queues a setting and answered() looks for the
// server's reply to it. A server that never ends a subnegotiation, or lets replies pile up, leaves
// the link broken.
constexpr char IAC = '\xff', DONT = '\xfe', DO = '\xfd', WILL = '\xfb', WONT = '\xfc', SB = '\xfa',
               SE = '\xf0';
// Telnet option numbers: 44 is the COM-PORT-OPTION of RFC 2217, 0 binary transmission, 3
// suppress-go-ahead, 1 echo.
constexpr char COM = 44, BINARY = 0, SGA = 3, ECHO_OPT = 1;

// The body goes in as given: a 0xFF inside it must already be doubled by the caller.
std::string sub(const std::string& body) {
  return std::string{IAC, SB, COM} + body + std::string{IAC, SE};
}

// Acts as a socket that takes everything: the bytes are copied, then reported as sent, so the next
// call returns only what was queued since.
std::string take_out(ComPortLink& link) {
  const auto out = link.outgoing();
  std::string s(reinterpret_cast<const char*>(out.data()), out.size());
  link.sent(out.size());
  return s;
}

void feed(ComPortLink& link, const std::string& bytes) {
  link.take_in(reinterpret_cast<const UCHAR*>(bytes.data()), bytes.size());
}

std::string take_data(ComPortLink& link) {
  std::string s(link.data_waiting(), '\0');
  link.take_data(reinterpret_cast<UCHAR*>(s.data()), s.size());
  return s;
}

std::vector<UCHAR> bytes_of(std::initializer_list<int> v) {
  std::vector<UCHAR> out;
  for (int b : v) out.push_back(static_cast<UCHAR>(b));
  return out;
}

TEST(ComPortLink, OpensWithBinarySgaAndComPortAndFollowsTheServer) {
  ComPortLink link(ComPortLink::Kind::RFC2217);
  link.start();
  const std::string hello = take_out(link);
  for (const std::string& want :
       {std::string{IAC, WILL, BINARY}, std::string{IAC, DO, BINARY}, std::string{IAC, WILL, SGA},
        std::string{IAC, DO, SGA}, std::string{IAC, WILL, COM}})
    EXPECT_NE(hello.find(want), std::string::npos);
  EXPECT_EQ(ComPortLink::Option::ASKED, link.com_port());

  // The server agrees to ours and proposes ECHO, which a serial line must not have.
  feed(link, std::string{IAC, DO, BINARY, IAC, WILL, BINARY, IAC, DO, COM, IAC, WILL, ECHO_OPT});
  EXPECT_EQ(ComPortLink::Option::ACCEPTED, link.com_port());
  // The server's DO and WILL for options the link asked for are answers and get none back; only
  // the unasked ECHO is refused.
  EXPECT_EQ(std::string({IAC, DONT, ECHO_OPT}), take_out(link));
  EXPECT_EQ("", take_data(link));
}

TEST(ComPortLink, ARefusedComPortOptionIsSeen) {
  ComPortLink link(ComPortLink::Kind::RFC2217);
  link.start();
  const unsigned before = link.answers_seen();
  feed(link, std::string{IAC, DONT, COM, IAC, WONT, BINARY});
  EXPECT_EQ(ComPortLink::Option::REFUSED, link.com_port());
  EXPECT_NE(before, link.answers_seen());  // a waiting setting is woken
}

struct EscapeCase {
  const char* name;
  std::string data;     // the data bytes
  std::string on_wire;  // as telnet carries them
};

TEST(ComPortLink, DataIac255IsDoubledOutAndUndoubledIn) {
  const EscapeCase cases[] = {
      {"plain", "abc", "abc"},
      {"one_ff", std::string{'a', IAC, 'b'}, std::string{'a', IAC, IAC, 'b'}},
      {"ff_run", std::string(3, IAC), std::string(6, IAC)},
      {"ff_at_end", std::string{'z', IAC}, std::string{'z', IAC, IAC}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    ComPortLink link(ComPortLink::Kind::RFC2217);
    // start() is not called, so the outgoing bytes are the data alone, without negotiation.
    link.put_data(reinterpret_cast<const UCHAR*>(c.data.data()), c.data.size());
    EXPECT_EQ(c.on_wire, take_out(link));
    feed(link, c.on_wire);
    EXPECT_EQ(c.data, take_data(link));
  }
}

TEST(ComPortLink, RawTcpPassesEveryByteAsItIs) {
  ComPortLink link(ComPortLink::Kind::RAW_TCP);
  link.start();
  EXPECT_EQ("", take_out(link));
  const std::string all = [] {
    std::string s;
    // Includes 0xFF, which an RFC2217 link would double and which must stay single here.
    for (int i = 0; i < 256; ++i) s += static_cast<char>(i);
    return s;
  }();
  link.put_data(reinterpret_cast<const UCHAR*>(all.data()), all.size());
  EXPECT_EQ(all, take_out(link));
  feed(link, all);
  EXPECT_EQ(all, take_data(link));
}

TEST(ComPortLink, CommandsSplitAcrossReadsAtEveryPoint) {
  // Data, a doubled 0xFF, a rate answer whose value holds a doubled 0xFF, a
  // modem notice and more data: cut in two at every point, the data come out
  // whole and the commands are all seen.
  const std::string stream = std::string{'x', IAC, IAC, 'y'} +
                             sub(std::string{char(101), 0, 0, IAC, IAC, '\x80'}) + "mid" +
                             sub(std::string{char(107), '\x30'}) + std::string{IAC, IAC} + "end";
  const std::string data = std::string{'x', IAC, 'y'} + "mid" + std::string{IAC} + "end";
  for (std::size_t cut = 0; cut <= stream.size(); ++cut) {
    SCOPED_TRACE(cut);
    ComPortLink link(ComPortLink::Kind::RFC2217);
    link.request(CPO_SET_BAUDRATE, bytes_of({0, 0, 0xFF, 0x80}));
    feed(link, stream.substr(0, cut));
    const std::string first = take_data(link);
    feed(link, stream.substr(cut));
    EXPECT_EQ(data, first + take_data(link));
    std::vector<UCHAR> answer;
    ASSERT_TRUE(link.answered(CPO_SET_BAUDRATE, {}, &answer));
    EXPECT_EQ(bytes_of({0, 0, 0xFF, 0x80}), answer);
    EXPECT_TRUE(link.modem_known());
    EXPECT_EQ(0x30, link.modem_state());
  }
}

TEST(ComPortLink, RequestsGoOutEscapedAndAnswersMatchTheirSetting) {
  ComPortLink link(ComPortLink::Kind::RFC2217);
  link.request(CPO_SET_BAUDRATE, bytes_of({0, 0, 0xFF, 0xFF}));
  EXPECT_EQ(sub(std::string{1, 0, 0, IAC, IAC, IAC, IAC}), take_out(link));

  // DTR and flow control outstanding together; the server answers flow only.
  link.request(CPO_SET_CONTROL, bytes_of({CPO_DTR_ON}));
  link.request(CPO_SET_CONTROL, bytes_of({CPO_FLOW_NONE}));
  feed(link, sub(std::string{char(105), char(CPO_FLOW_NONE)}));
  std::vector<UCHAR> answer;
  EXPECT_FALSE(link.answered(CPO_SET_CONTROL, bytes_of({CPO_DTR_ON}), &answer));
  ASSERT_TRUE(link.answered(CPO_SET_CONTROL, bytes_of({CPO_FLOW_NONE}), &answer));
  EXPECT_EQ(bytes_of({CPO_FLOW_NONE}), answer);
  // An answer about DTR with the other state is the one the DTR request gets.
  feed(link, sub(std::string{char(105), char(CPO_DTR_OFF)}));
  ASSERT_TRUE(link.answered(CPO_SET_CONTROL, bytes_of({CPO_DTR_ON}), &answer));
  EXPECT_EQ(bytes_of({CPO_DTR_OFF}), answer);
  // A new request forgets the old answer.
  link.request(CPO_SET_CONTROL, bytes_of({CPO_DTR_ON}));
  EXPECT_FALSE(link.answered(CPO_SET_CONTROL, bytes_of({CPO_DTR_ON}), &answer));
}

TEST(ComPortLink, NoticesOfLineModemAndFlowAreKept) {
  struct Notice {
    const char* name;
    std::string body;
    UCHAR line, modem;
    bool held;
  } notices[] = {
      {"line_state", std::string{char(106), '\x60'}, 0x60, 0, false},
      {"modem_cts_dcd", std::string{char(107), '\x90'}, 0x60, 0x90, false},
      {"suspend", std::string{char(108)}, 0x60, 0x90, true},
      {"modem_all_low", std::string{char(107), 0}, 0x60, 0, true},
      {"resume", std::string{char(109)}, 0x60, 0, false},
  };
  ComPortLink link(ComPortLink::Kind::RFC2217);
  EXPECT_FALSE(link.modem_known());
  for (const auto& n : notices) {
    SCOPED_TRACE(n.name);
    feed(link, sub(n.body));
    EXPECT_EQ(n.line, link.line_state());
    EXPECT_EQ(n.modem, link.modem_state());
    EXPECT_EQ(n.held, link.held());
  }
  EXPECT_TRUE(link.modem_known());
  EXPECT_EQ("", take_data(link));
}

}  // namespace
