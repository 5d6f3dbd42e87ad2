// The telnet layer of network ports on its own: negotiation, 0xFF in data both
// ways, commands split across reads, a refused option and the server's notices.
#include "ports/com_port_link.hpp"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "ports/rfc2217_codes.hpp"

namespace {

// Drives ComPortLink in memory: bytes go in as if a server had sent them, and its replies and data
// are read back as strings. The usual path is start() or agree() to set up the negotiation, feed()
// for the server's bytes, then take_out() for what the link wants to send and take_data() for what
// it has for the terminal. Both takers consume what they return, so an empty string from a later
// call proves that nothing was added since. Tables build a fresh link per case, except the
// notices, which build on each other.
constexpr char IAC = '\xff', DONT = '\xfe', DO = '\xfd', WILL = '\xfb', WONT = '\xfc', SB = '\xfa',
               SE = '\xf0';
// BINARY is 0, so a command that holds it is built from a brace list, which keeps its length; read
// as a C string it would end at that byte.
constexpr char COM = 44, BINARY = 0, SGA = 3, ECHO_OPT = 1;

// The body goes in as it is: a caller with 0xFF in a value must double it first. A body of 107,
// 0x30 becomes FF FA 2C 6B 30 FF F0.
std::string sub(const std::string& body) {
  return std::string{IAC, SB, COM} + body + std::string{IAC, SE};
}

// The copy is made before sent() reports everything as written, so the string does not depend on
// what the link then does with its buffer.
std::string take_out(ComPortLink& link) {
  const auto out = link.outgoing();
  std::string s(reinterpret_cast<const char*>(out.data()), out.size());
  link.sent(out.size());
  return s;
}

// One call stands for one read from the socket, so splitting a string over two calls tests a
// command cut between reads.
void feed(ComPortLink& link, const std::string& bytes) {
  link.take_in(reinterpret_cast<const UCHAR*>(bytes.data()), bytes.size());
}

std::string take_data(ComPortLink& link) {
  std::string s(link.data_waiting(), '\0');
  link.take_data(reinterpret_cast<UCHAR*>(s.data()), s.size());
  return s;
}

// A link whose server has agreed to the COM-PORT-OPTION, its reply taken.
void agree(ComPortLink& link) {
  // start() is not called here: the server speaks first. The link's reply is dropped so that a
  // later take_out() shows only what the test itself caused.
  feed(link, std::string{IAC, DO, COM});
  take_out(link);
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
  // The first three commands merely confirm what start() asked for and draw no reply; only the
  // proposal of ECHO is answered.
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

// Nothing is negotiated first, so the doubling must work without any agreement. Each case sends
// the data out, then feeds the same wire form back in: a, FF, b leaves as four bytes and returns
// as three.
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
  // The string ends in 0xFF, which a telnet reader would keep back as the start of a command; here
  // it must come out at once.
  const std::string all = [] {
    std::string s;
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
  // The range includes both ends, where one of the two reads is empty.
  for (std::size_t cut = 0; cut <= stream.size(); ++cut) {
    SCOPED_TRACE(cut);
    ComPortLink link(ComPortLink::Kind::RFC2217);
    agree(link);
    link.request(CPO_SET_BAUDRATE, bytes_of({0, 0, 0xFF, 0x80}));
    feed(link, stream.substr(0, cut));
    // With the cut at 2 the first read ends in a lone 0xFF, which cannot yet be told from the
    // start of a command. Whichever read delivers it, the two parts together must hold it exactly
    // once.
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
  agree(link);
  link.request(CPO_SET_BAUDRATE, bytes_of({0, 0, 0xFF, 0xFF}));
  // The client's code for the rate is 1 and the server answers with 101, a hundred more. Each 0xFF
  // of the value is doubled, so four value bytes take six on the wire.
  EXPECT_EQ(sub(std::string{1, 0, 0, IAC, IAC, IAC, IAC}), take_out(link));

  // DTR and flow control outstanding together; the server answers flow only.
  link.request(CPO_SET_CONTROL, bytes_of({CPO_DTR_ON}));
  // Both requests go out under the same command code, so the code alone cannot pair an answer with
  // its request; answered() is given the value asked for and matches by the setting it belongs to.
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

// Each row lists the whole state after its notice, not just the change: the modem notices leave
// the line state at 0x60, and suspend leaves the modem state at 0x90. The rows therefore depend on
// their order and share one link.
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
  agree(link);
  // A modem state of 0 can mean that all signals are low or that no notice has come; modem_known()
  // tells the two apart.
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

std::string repeat(const std::string& s, int n) {
  std::string out;
  for (int i = 0; i < n; ++i) out += s;
  return out;
}

TEST(ComPortLink, ARefusedOptionIsAnsweredOnceHoweverOftenItIsAsked) {
  ComPortLink link(ComPortLink::Kind::RFC2217);
  feed(link, repeat(std::string{IAC, DO, 99}, 5000) + repeat(std::string{IAC, WILL, 99}, 5000) +
                 repeat(std::string{IAC, DO, ECHO_OPT, IAC, DONT, ECHO_OPT}, 5000));
  // 60000 bytes of requests earn nine bytes of reply. DONT ECHO asks for what is already so and
  // needs no answer, and the DO that follows it does not reopen the refusal.
  EXPECT_EQ(std::string({IAC, WONT, 99, IAC, DONT, 99, IAC, WONT, ECHO_OPT}), take_out(link));
  EXPECT_FALSE(link.broken());
}

TEST(ComPortLink, ANegotiationLoopIsNotAnswered) {
  const std::string agreed = {IAC, WILL, BINARY, IAC, DO, BINARY, IAC, WILL, SGA, IAC, DO, SGA};
  struct Case {
    const char* name;
    std::string from_server;
  } cases[] = {
      // Our own DO or WILL answered with a refusal: nothing back, so no loop.
      {"our_do_refused", std::string{IAC, WONT, BINARY, IAC, WONT, SGA}},
      {"our_will_refused", std::string{IAC, DONT, BINARY, IAC, DONT, COM}},
      // Asked again for what is already so: nothing.
      {"agreed_twice", agreed + agreed},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    ComPortLink link(ComPortLink::Kind::RFC2217);
    link.start();
    take_out(link);
    feed(link, c.from_server);
    EXPECT_EQ("", take_out(link));
  }
}

TEST(ComPortLink, AServerThatKeepsFlippingAnOptionIsSoonNotAnswered) {
  ComPortLink link(ComPortLink::Kind::RFC2217);
  link.start();
  take_out(link);
  const std::string flips =
      repeat(std::string{IAC, WILL, BINARY, IAC, WONT, BINARY, IAC, DO, SGA, IAC, DONT, SGA}, 1000);
  feed(link, flips);
  // An answer per change for a few changes of each option, then none at all.
  const std::string first = take_out(link);
  EXPECT_GT(first.size(), 0u);
  // Two options flip, an answer is three bytes long, and each option may be answered
  // OPTION_CHANGES_MAX + 1 times at most.
  EXPECT_LE(first.size(), 2u * 3u * (ComPortLink::OPTION_CHANGES_MAX + 1));
  // The replies have been taken by now, so silence here shows that emptying them does not start
  // the count again.
  feed(link, flips);
  EXPECT_EQ("", take_out(link));
  feed(link, "data");
  EXPECT_EQ("data", take_data(link));
}

TEST(ComPortLink, SubnegotiationsOfOptionsNotAgreedNeverReachAParser) {
  constexpr char COMPRESS2 = 86, NEW_ENVIRON = 39, MSSP = 70;
  struct Case {
    const char* name;
    std::string sub;
  } cases[] = {
      {"compress2_start", std::string{IAC, SB, COMPRESS2, IAC, SE}},
      {"new_environ_malformed", std::string{IAC, SB, NEW_ENVIRON, 0, 1, 3, IAC, SE}},
      {"mssp_long_value",
       std::string{IAC, SB, MSSP, 1} + std::string(511, 'a') + std::string{IAC, SE}},
      {"com_port_before_it_is_agreed", sub(std::string{char(107), '\x30'})},
      {"cut_short_by_a_command", std::string{IAC, SB, MSSP, 1, 'a', IAC, char(241)}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    ComPortLink link(ComPortLink::Kind::RFC2217);
    // Text on both sides shows a subnegotiation that leaks into the data as well as one that
    // swallows what follows. In the last case IAC 241, telnet's NOP, ends it without an IAC SE.
    feed(link, "before\r\n" + c.sub + "after\r\n");
    EXPECT_EQ("before\r\nafter\r\n", take_data(link));
    EXPECT_FALSE(link.modem_known());
    EXPECT_EQ("", take_out(link));
    EXPECT_FALSE(link.broken());
  }
}

TEST(ComPortLink, AServerThatBreaksTheLinkIsToldApart) {
  {
    SCOPED_TRACE("a subnegotiation of the longest length is taken");
    ComPortLink link(ComPortLink::Kind::RFC2217);
    agree(link);
    // Two bytes of notice and SUBNEGOTIATION_MAX - 2 of filler make exactly the maximum, the
    // option code not counted.
    feed(link, sub(std::string{char(107), '\x30'} +
                   std::string(ComPortLink::SUBNEGOTIATION_MAX - 2, 'a')) +
                   "x");
    EXPECT_FALSE(link.broken());
    EXPECT_EQ("x", take_data(link));
  }
  for (bool agreed : {true, false}) {
    SCOPED_TRACE(agreed ? "an endless COM-PORT-OPTION subnegotiation"
                        : "an endless subnegotiation of another option");
    ComPortLink link(ComPortLink::Kind::RFC2217);
    if (agreed) agree(link);
    feed(link, "kept" + std::string{IAC, SB, agreed ? COM : char(70)});
    // The bound of 64 reads makes a link that never gives up fail the test instead of hanging it.
    for (int i = 0; i < 64 && !link.broken(); ++i) feed(link, std::string(1000, 'a'));
    EXPECT_TRUE(link.broken());
    EXPECT_EQ("the server sent a subnegotiation without end", link.why());
    feed(link, std::string{IAC, SE} + "later");
    EXPECT_EQ("kept", take_data(link));  // what came before stays, nothing after
  }
  {
    SCOPED_TRACE("replies the server never takes");
    ComPortLink link(ComPortLink::Kind::RFC2217);
    std::string every;
    for (int opt = 4; opt < 256; ++opt)
      every += std::string{IAC, DO, char(opt), IAC, WILL, char(opt)};
    feed(link, every);
    // Some 1500 bytes of refusals are waiting, yet the read that caused them is let through; the
    // link breaks when another read finds them still unsent.
    EXPECT_FALSE(link.broken());
    feed(link, "more");
    EXPECT_TRUE(link.broken());
    EXPECT_EQ("the server takes none of Larkpin's replies", link.why());
  }
  {
    SCOPED_TRACE("the same replies, taken by the socket between reads");
    ComPortLink link(ComPortLink::Kind::RFC2217);
    for (int opt = 4; opt < 256; ++opt) {
      feed(link, std::string{IAC, DO, char(opt), IAC, WILL, char(opt)});
      // This is the one difference from the block before: unsent replies piling up break a link,
      // not the number of options asked about.
      take_out(link);
    }
    feed(link, "more");
    EXPECT_FALSE(link.broken());
    EXPECT_EQ("more", take_data(link));
  }
}

}  // namespace
