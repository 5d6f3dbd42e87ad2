// The Kermit sender against a scripted receiver on the fake platform: a window
// in which one packet is asked for again alone, Esc, the receiver's error
// packet and a receiver that never answers, in virtual time.
#include "transfer/kermit/kermit_send.hpp"

#include <gtest/gtest.h>

#include <map>
#include <string>
#include <vector>

#include "line/line_setup.hpp"
#include "line/shared_state.hpp"
#include "options/session_options.hpp"
#include "platform/fake/fake_backend.hpp"
#include "tests/support/fake_com.hpp"
#include "tests/support/temp_dir.hpp"
#include "tests/support/transfer_data.hpp"
#include "transfer/kermit/kermit_attr.hpp"
#include "transfer/kermit/kermit_init.hpp"
#include "transfer/kermit/kermit_packet.hpp"

namespace {

// A Kermit receiver made of our own packet layer: it answers each packet, keeps
// the data of each file, and can NAK one data packet once, stop answering, or
// send an error packet.
class ScriptedReceiver {
 public:
  ScriptedReceiver(FakePort& port, int window) : port_(port), window_(window) {
    reader_.check_type = 1;
    port_.peer = [this](std::string_view bytes) { on_bytes(bytes); };
  }
  bool answers = true;
  int nak_seq = -1;           // this data packet is asked for again, once
  int silent_after_seq = -1;  // no answer from this sequence number on
  long long has = -1;         // with resend agreed, the length it answers an A packet with
  int lost_seq = -1;  // this data packet is lost once: the ACK before it comes again each second
  std::string error_at_file;  // an error packet with this text instead of the F's ACK
  std::map<int, int> sent;    // data packets heard, by sequence number
  std::vector<std::string> files;
  std::vector<UCHAR> types;
  bool resend_asked = false;  // the last A packet asked for a resend
  UCHAR their_qbin = 0;       // the 8th-bit prefix the sender's Send-Init asked for
  bool high_bit = false;      // a byte with its 8th bit set came on the line
  LineFormat line{};          // the line's format while the Send-Init came

 private:
  void reply(int seq, UCHAR type, const std::string& data = "") {
    UCHAR frame[256];
    port_.send(
        std::string(reinterpret_cast<const char*>(frame),
                    kermit_frame(frame, seq, type, reinterpret_cast<const UCHAR*>(data.data()),
                                 data.size(), check_, 13)));
  }
  // A receiver that times out every second waiting for the next packet says
  // again, for a while, that it has seq.
  void repeat_ack(int seq) {
    UCHAR frame[64];
    const std::string ack(reinterpret_cast<const char*>(frame),
                          kermit_frame(frame, seq, 'Y', nullptr, 0, check_, 13));
    for (int i = 1; i <= 30; ++i) port_.send_at(port_.backend_now() + 1000ULL * i, ack);
  }
  void on_bytes(std::string_view bytes) {
    for (char c : bytes) {
      if ((static_cast<UCHAR>(c) & 0x80) != 0) high_bit = true;
      if (kermit_read_byte(reader_, static_cast<UCHAR>(c), packet_) != KRead::packet) continue;
      const KPacket& p = packet_;
      types.push_back(p.type);
      if (!answers || (silent_after_seq >= 0 && p.seq >= silent_after_seq)) continue;
      switch (p.type) {
        case 'S': {
          const KInit theirs = kermit_parse_init(p.data, p.len);
          their_qbin = theirs.qbin;
          line = port_line(com_handle).value.format;
          if (theirs.qbin == '&') prefixes_.qbin = '&';
          KInit mine;
          mine.maxl = 94;
          mine.chkt = 3;
          mine.rept = '~';
          mine.qbin = 'Y';
          mine.capas = KCAP_LONG | KCAP_WINDOWS | KCAP_ATTRIBUTES | (has >= 0 ? KCAP_RESEND : 0);
          mine.window = window_;
          mine.maxlx = 1000;
          UCHAR d[64];
          reply(p.seq, 'Y',
                std::string(reinterpret_cast<const char*>(d), kermit_put_init(mine, d)));
          check_ = 3;
          reader_.check_type = 3;
          break;
        }
        case 'F':
          if (!error_at_file.empty()) {
            reply(p.seq, 'E', error_at_file);
            answers = false;
            break;
          }
          files.emplace_back();
          last_ = -1;
          reply(p.seq, 'Y');
          break;
        case 'D': {
          ++sent[p.seq];
          if (p.seq == lost_seq) {
            lost_seq = -1;
            repeat_ack((p.seq + 63) & 63);
            break;
          }
          if (p.seq == nak_seq) {
            nak_seq = -1;
            reply(p.seq, 'N');
            break;
          }
          // Kept in order: a window's packets may come again after a NAK.
          if (!held_.count(p.seq)) held_[p.seq] = std::string(p.data, p.data + p.len);
          while (held_.count((last_ + 1 + 64) & 63) && !files.empty()) {
            const int s = (last_ + 1 + 64) & 63;
            UCHAR out[4096];
            const long n = kermit_decode(prefixes_, reinterpret_cast<const UCHAR*>(held_[s].data()),
                                         held_[s].size(), out, sizeof out);
            files.back().append(reinterpret_cast<const char*>(out), static_cast<std::size_t>(n));
            held_.erase(s);
            last_ = s;
          }
          reply(p.seq, 'Y');
          break;
        }
        case 'A': {
          last_ = p.seq;  // data follows from the next one
          const KAttributes a = kermit_parse_attributes(p.data, p.len);
          resend_asked = a.resend;
          const std::string len = std::to_string(has);
          reply(
              p.seq, 'Y',
              a.resend && has > 0
                  ? "1" +
                        std::string(1, static_cast<char>(k_tochar(static_cast<int>(len.size())))) +
                        len
                  : "");
          break;
        }
        default:
          reply(p.seq, 'Y');
          break;
      }
    }
  }

  FakePort& port_;
  int window_;
  int check_ = 1;
  int last_ = -1;
  KPrefixes prefixes_{'#', 0, '~'};
  std::map<int, std::string> held_;
  KReader reader_;
  KPacket packet_;
};

class KermitSend : public ::testing::Test {
 protected:
  void SetUp() override { port_ = &open_fake_com1(p_.fake); }
  void TearDown() override { (void)port_close(com_handle); }
  std::string put(const std::string& name, const std::string& data) {
    dir_.write(name, data);
    return dir_.path(name);
  }
  FakePlatform p_;
  FakePort* port_ = nullptr;
  TempDir dir_;
};

TEST_F(KermitSend, AWindowWithOnePacketAskedAgainSendsThatOneAlone) {
  const std::string a = random_bytes(30 * 1024 + 7, 1), b = random_bytes(100, 2);
  const std::string pa = put("a.bin", a), pb = put("b.bin", b);
  ScriptedReceiver r(*port_, 8);
  r.nak_seq = 7;
  const char* paths[] = {pa.c_str(), pb.c_str()};
  EXPECT_EQ(kermit_send(paths, 2), 0);
  ASSERT_EQ(r.files.size(), 2u);
  EXPECT_TRUE(r.files[0] == a);
  EXPECT_TRUE(r.files[1] == b);
  int twice = 0;
  for (const auto& [seq, n] : r.sent) twice += n > 1 ? 1 : 0;
  EXPECT_EQ(r.sent[7], 2);
  EXPECT_EQ(twice, 1) << "only the packet asked for goes again";
  EXPECT_EQ(r.types.back(), 'B');
  EXPECT_NE(p_.fake.out.find("a.bin sent whole: 30727 bytes"), std::string::npos);
}

// A resend (--kermit-resend) goes on from the length the receiver answers the A
// packet with: none, part, all of it; a receiver that has more is an error.
TEST(KermitResend, GoesOnFromWhatTheReceiverHas) {
  TempDir dir;
  const std::string a = random_bytes(8000, 7);
  dir.write("a.bin", a);
  const std::string pa = dir.path("a.bin");
  struct Resend {
    Resend() { session_options.kermit_resend = true; }
    ~Resend() { session_options.kermit_resend = false; }
  } resend;
  for (long long has : {0LL, 3001LL, 8000LL, 9000LL}) {
    SCOPED_TRACE(has);
    FakePlatform p;
    FakePort& port = open_fake_com1(p.fake);
    ScriptedReceiver r(port, 4);
    r.has = has;
    const char* paths[] = {pa.c_str()};
    const USHORT rc = kermit_send(paths, 1);
    (void)port_close(com_handle);
    EXPECT_TRUE(r.resend_asked);
    ASSERT_EQ(r.files.size(), 1u);
    if (has > 8000) {
      EXPECT_EQ(rc, 1);
      EXPECT_TRUE(r.files[0].empty());
      EXPECT_NE(p.fake.out.find("a place past the end of the file"), std::string::npos);
      continue;
    }
    EXPECT_EQ(rc, 0);
    EXPECT_TRUE(r.files[0] == a.substr(static_cast<std::size_t>(has)))
        << r.files[0].size() << " bytes came";
    if (has > 0) {
      EXPECT_NE(p.fake.out.find("Resending " + pa + " from " + std::to_string(has)),
                std::string::npos);
    }
  }
}

// The answers a receiver repeats while it waits (gkermit says again that it has
// the packet before) do not put off the sender's time-out: the lost packet goes
// again once its wait from when it was sent is over.
TEST_F(KermitSend, RepeatedAnswersDoNotPutOffTheTimeOut) {
  const std::string a = random_bytes(8 * 1024, 5);
  const std::string pa = put("a.bin", a);
  ScriptedReceiver r(*port_, 1);
  r.lost_seq = 6;
  const char* paths[] = {pa.c_str()};
  EXPECT_EQ(kermit_send(paths, 1), 0);
  ASSERT_EQ(r.files.size(), 1u);
  EXPECT_TRUE(r.files[0] == a);
  EXPECT_EQ(r.sent[6], 2);
  EXPECT_LT(p_.fake.now, 5000u + 1000u) << "the receiver's time-out asked 5 s";
}

TEST_F(KermitSend, EscSendsAnErrorPacketAndEndsAtOnce) {
  const std::string pa = put("a.bin", random_bytes(50 * 1024, 3));
  ScriptedReceiver r(*port_, 4);
  r.silent_after_seq = 5;
  p_.fake.type_key(0x1B, 1, 2000);
  const char* paths[] = {pa.c_str()};
  EXPECT_EQ(kermit_send(paths, 1), 1);
  EXPECT_LE(p_.fake.now, 2000u + 100u);
  EXPECT_EQ(r.types.back(), 'E');
  EXPECT_NE(p_.fake.out.find("Send aborted."), std::string::npos);
}

TEST_F(KermitSend, TheReceiversErrorPacketShowsItsText) {
  const std::string pa = put("a.bin", "x");
  ScriptedReceiver r(*port_, 1);
  r.error_at_file = "Disk full";
  const char* paths[] = {pa.c_str()};
  EXPECT_EQ(kermit_send(paths, 1), 1);
  EXPECT_NE(p_.fake.out.find("The receiver stopped: Disk full"), std::string::npos);
  EXPECT_EQ(p_.fake.out.find("sent whole"), std::string::npos);
}

TEST_F(KermitSend, AReceiverThatNeverAnswersIsGivenUp) {
  const std::string pa = put("a.bin", "x");
  ScriptedReceiver r(*port_, 1);
  r.answers = false;
  const char* paths[] = {pa.c_str()};
  EXPECT_EQ(kermit_send(paths, 1), 1);
  EXPECT_EQ(r.types, std::vector<UCHAR>(11, 'S'));  // the first and ten more
  EXPECT_EQ(p_.fake.now / 1000, 55u);
  EXPECT_NE(p_.fake.out.find("the receiver did not start"), std::string::npos);
}

// A 7-bit line (7E1): the line keeps its format, the Send-Init asks for 8th-bit
// prefixing, and a binary file goes whole with no byte using its 8th bit.
TEST_F(KermitSend, ASevenBitLineGetsEveryEighthBitPrefixed) {
  ASSERT_EQ(setup_line(9600, 'E', 7, 1), 0);
  const std::string a = random_bytes(5000, 4);
  const std::string pa = put("a.bin", a);
  ScriptedReceiver r(*port_, 4);
  const char* paths[] = {pa.c_str()};
  EXPECT_EQ(kermit_send(paths, 1), 0);
  EXPECT_EQ(r.their_qbin, '&');
  EXPECT_FALSE(r.high_bit);
  ASSERT_EQ(r.files.size(), 1u);
  EXPECT_TRUE(r.files[0] == a);
  EXPECT_EQ(r.line.data_bits, 7);  // kept through the transfer, not made 8N1
  EXPECT_EQ(r.line.parity, Parity::EVEN);
}

}  // namespace
