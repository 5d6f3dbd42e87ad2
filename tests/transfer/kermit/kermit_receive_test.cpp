// The Kermit receiver against a scripted sender on the fake platform: a window
// with one damaged packet asked for again alone, the name rules, text, Esc, the
// sender's error packet and the time-outs, all in virtual time.
#include "transfer/kermit/kermit_receive.hpp"

#include <gtest/gtest.h>
#include <sys/stat.h>

#include <filesystem>
#include <string>
#include <vector>

#include "line/shared_state.hpp"
#include "platform/fake/fake_backend.hpp"
#include "tests/support/fake_com.hpp"
#include "tests/support/temp_dir.hpp"
#include "tests/support/transfer_data.hpp"
#include "transfer/kermit/kermit_attr.hpp"
#include "transfer/kermit/kermit_init.hpp"
#include "transfer/kermit/kermit_packet.hpp"

namespace {

namespace fs = std::filesystem;

struct Offered {
  std::string name;
  std::string data;
  bool text = false;
  bool short_by_one = false;  // the sender's data stops a byte before its length
};

// A packet the receiver wrote, kept in arrival order so that a test can count answers after the
// run.
struct Heard {
  UCHAR type;
  int seq;
};

// A Kermit sender made of our own packet layer, answering what the receiver
// writes: ACKs move it on, NAKs send the packet named again.
class ScriptedSender {
 public:
  // Lays out the whole session beforehand: S, then F, A, the D packets and Z for each file, then
  // B. Nothing is sent here; the receiver's first NAK starts the script. A packet's index in
  // packets_ is its number, so with one file 0 is S, 1 is F, 2 is A and 3 the first D.
  ScriptedSender(FakePort& port, const std::vector<Offered>& files, int window = 1)
      : port_(port), window_(window) {
    KInit init;
    init.maxl = 94;
    init.chkt = 3;
    init.rept = '~';
    init.qbin = 'Y';
    init.capas = KCAP_LONG | KCAP_WINDOWS | KCAP_ATTRIBUTES;
    init.window = window;
    init.maxlx = 1000;
    UCHAR d[64];
    add('S', std::string(reinterpret_cast<const char*>(d), kermit_put_init(init, d)), false);
    for (const Offered& f : files) {
      add('F', f.name, true);
      KAttributes a;
      // The length announced is that of the full data even when short_by_one holds back the last
      // byte, which is how the receiver can tell that the file is short.
      a.length = f.data.size();
      a.text = f.text;
      a.mtime = 1000000000;
      UCHAR attrs[128];
      add('A', std::string(reinterpret_cast<const char*>(attrs), kermit_put_attributes(a, attrs)),
          false);
      const std::string data = f.short_by_one ? f.data.substr(0, f.data.size() - 1) : f.data;
      // Cut by encoded size: each round takes as much raw data as fits in 800 encoded bytes and
      // goes on after the bytes used, so D packets carry differing amounts of the file. Empty data
      // gives no D packet, and Z then follows A.
      for (std::size_t at = 0; at < data.size();) {
        UCHAR out[900];
        std::size_t used = 0;
        const std::size_t n =
            kermit_encode(PREFIXES, reinterpret_cast<const UCHAR*>(data.data()) + at,
                          data.size() - at, out, 800, &used);
        add('D', std::string(reinterpret_cast<const char*>(out), n), false);
        at += used;
      }
      add('Z', "", false);
    }
    add('B', "", false);
    // The answers up to the one for S are read with check type 1; on_bytes changes to 3 once S is
    // acknowledged.
    reader_.check_type = 1;
    // The callback holds this object's address, so the sender must stay alive and unmoved while
    // kermit_receive runs. A later sender on the same port takes the callback over.
    port_.peer = [this](std::string_view bytes) { on_bytes(bytes); };
  }
  // This and stop_after are indexes into packets_, not sequence numbers, and must be set before
  // kermit_receive starts. At -1 they do nothing.
  int damage = -1;      // this packet goes out damaged the first time
  int stop_after = -1;  // after this packet the sender falls silent ...
  std::string error;    // ... or sends an error packet with this text
  std::vector<Heard> heard;

  // NAKs for number 0 are left out because that is how the receiver asks for the S packet. Numbers
  // wrap at 64, so a NAK for packet 64 would go uncounted too.
  int naks_after_init() const {
    int n = 0;
    for (const Heard& h : heard)
      if (h.type == 'N' && h.seq != 0) ++n;
    return n;
  }

 private:
  // Has to agree with the S packet: '~' is the repeat prefix offered there.
  static constexpr KPrefixes PREFIXES{'#', 0, '~'};
  struct Packet {
    UCHAR type;
    std::string data;
  };
  // File names are encoded here, so a control character such as \x01 can travel in one. D data
  // comes already encoded by the loop that cut it, and encoding it again would corrupt it.
  void add(UCHAR type, const std::string& raw, bool encode) {
    if (!encode) {
      packets_.push_back({type, raw});
      return;
    }
    UCHAR out[600];
    std::size_t used = 0;
    const std::size_t n = kermit_encode(PREFIXES, reinterpret_cast<const UCHAR*>(raw.data()),
                                        raw.size(), out, sizeof out, &used);
    packets_.push_back({type, std::string(reinterpret_cast<const char*>(out), n)});
  }
  // First sends and repeats both pass through here. Once the script has stopped, NAKs for earlier
  // packets get no answer either, and the error packet goes out once at most.
  void send(std::size_t i) {
    if (stopped_) return;
    if (stop_after >= 0 && i > static_cast<std::size_t>(stop_after)) {
      stopped_ = true;
      if (!error.empty()) send_raw('E', error, static_cast<int>(i));
      return;
    }
    const Packet& p = packets_[i];
    UCHAR frame[KERMIT_FRAME_SIZE];
    // Kermit numbers packets modulo 64, so packet 70 goes out as 6.
    const std::size_t n =
        kermit_frame(frame, static_cast<int>(i & 63), p.type,
                     reinterpret_cast<const UCHAR*>(p.data.data()), p.data.size(), 3, 13);
    std::string s(reinterpret_cast<const char*>(frame), n);
    // One bit in the middle of the frame is flipped, then damage is cleared so that the repeat
    // goes out intact.
    if (static_cast<int>(i) == damage) {
      s[s.size() / 2] ^= 0x01;
      damage = -1;
    }
    port_.send(s);
  }
  void send_raw(UCHAR type, const std::string& text, int seq) {
    UCHAR frame[256];
    port_.send(
        std::string(reinterpret_cast<const char*>(frame),
                    kermit_frame(frame, seq, type, reinterpret_cast<const UCHAR*>(text.data()),
                                 text.size(), 3, 13)));
  }
  // What may go now: D packets fill the window, others go alone.
  void send_more() {
    // With a window of 8 and base_ at 3, packets 3 to 10 may be out together if all are D. A Z
    // waits until each D before it is acknowledged, and nothing follows a packet of another type
    // until its own ACK moves base_ on.
    while (next_ < packets_.size() && next_ < base_ + static_cast<std::size_t>(window_)) {
      if (next_ > base_ && packets_[next_].type != 'D') break;
      send(next_++);
      if (packets_[next_ - 1].type != 'D') break;
    }
  }
  // Looks only at packets sent and not yet passed by base_, where a number is unambiguous while
  // the window stays below 64. An ACK or NAK for anything older gives packets_.size(), meaning not
  // found.
  std::size_t index_of(int seq) const {
    for (std::size_t i = base_; i < next_; ++i)
      if (static_cast<int>(i & 63) == seq) return i;
    return packets_.size();
  }
  // Bytes may come in any split, since reader_ keeps a half-read packet between calls.
  void on_bytes(std::string_view bytes) {
    for (char c : bytes) {
      if (kermit_read_byte(reader_, static_cast<UCHAR>(c), packet_) != KRead::packet) continue;
      heard.push_back({packet_.type, packet_.seq});
      if (packet_.type == 'Y') {
        const std::size_t i = index_of(packet_.seq);
        if (i == packets_.size()) continue;
        acked_.resize(packets_.size());
        acked_[i] = true;
        if (i == 0) reader_.check_type = 3;
        while (base_ < next_ && acked_[base_]) ++base_;
        send_more();
      } else if (packet_.type == 'N') {
        const std::size_t i = index_of(packet_.seq);
        if (i < packets_.size())
          send(i);
        else if (next_ == 0)
          send_more();
      }
    }
  }

  FakePort& port_;
  int window_;
  std::vector<Packet> packets_;
  std::vector<bool> acked_;
  std::size_t base_ = 0, next_ = 0;
  bool stopped_ = false;
  KReader reader_;
  KPacket packet_;
};

class KermitReceive : public ::testing::Test {
 protected:
  void SetUp() override { port_ = &open_fake_com1(p_.fake); }
  void TearDown() override { (void)port_close(com_handle); }
  FakePlatform p_;
  FakePort* port_ = nullptr;
  TempDir dir_;
};

TEST_F(KermitReceive, AWindowWithADamagedPacketAsksForThatOneAlone) {
  const std::string a = random_bytes(20 * 1024 + 5, 1), b = random_bytes(3000, 2);
  ScriptedSender s(*port_, {{"a.bin", a}, {"b.bin", b}}, 8);
  // Packets 0 to 2 are S, F and A, so this is the fourth D, sent in the same burst as 3 to 10. The
  // receiver has to hold the later ones while it asks for 6.
  s.damage = 6;  // a D packet inside the window
  EXPECT_EQ(kermit_receive(dir_.path().c_str()), 0);
  EXPECT_EQ(dir_.read("a.bin"), a);
  EXPECT_EQ(dir_.read("b.bin"), b);
  EXPECT_EQ(s.naks_after_init(), 1);
  struct stat st {};
  ASSERT_EQ(::stat(dir_.path("a.bin").c_str(), &st), 0);
  EXPECT_EQ(st.st_mtime, 1000000000);  // the A packet's date
  EXPECT_NE(p_.fake.out.find("a.bin received whole: 20485 bytes"), std::string::npos);
  EXPECT_FALSE(fs::exists(dir_.path("a.bin.part")));
}

TEST_F(KermitReceive, NamesThatBreakTheRulesAreRefusedAndTheRestArrive) {
  fs::create_directory(dir_.path("in"));
  // The link points to the parent of in/, so a name that followed it would put through.bin outside
  // the receive directory.
  fs::create_symlink(dir_.path(), dir_.path("in/link"));
  const std::string good = random_bytes(100, 4);
  ScriptedSender s(*port_, {{"../up.bin", "x"},
                            {"/tmp/abs.bin", "x"},
                            {"ctl\x01.bin", "x"},
                            {"link/through.bin", "x"},
                            {"good.bin", good}});
  EXPECT_EQ(kermit_receive(dir_.path("in").c_str()), 1);  // not every file arrived
  EXPECT_EQ(dir_.read("in/good.bin"), good);
  EXPECT_FALSE(fs::exists(dir_.path("up.bin")));
  EXPECT_FALSE(fs::exists(dir_.path("through.bin")));
  EXPECT_FALSE(fs::exists("/tmp/abs.bin"));
  EXPECT_NE(p_.fake.out.find("File name refused: ../up.bin"), std::string::npos);
}

TEST_F(KermitReceive, AnExistingFileIsKeptAndTextLosesItsCarriageReturns) {
  dir_.write("a.txt", "old");
  ScriptedSender s(*port_, {{"a.txt", "one\r\ntwo\r\nlone\rcr\r\n", true}});
  // Receiving under another name still counts as success. Only a carriage return directly before a
  // line feed is dropped; the lone one stays.
  EXPECT_EQ(kermit_receive(dir_.path().c_str()), 0);
  EXPECT_EQ(dir_.read("a.txt"), "old");
  EXPECT_EQ(dir_.read("a.txt.1"), "one\ntwo\nlone\rcr\n");
  EXPECT_NE(p_.fake.out.find("a.txt exists: receiving as "), std::string::npos);
}

// A file that ends short of its length, or that the sender ends with an error
// packet, is never put in place as received.
TEST_F(KermitReceive, AShortFileOrTheSendersErrorIsNoSuccess) {
  const std::string a = random_bytes(5000, 6);
  {
    ScriptedSender s(*port_, {{"a.bin", a, false, true}});
    EXPECT_EQ(kermit_receive(dir_.path().c_str()), 1);
    EXPECT_FALSE(fs::exists(dir_.path("a.bin")));
    EXPECT_EQ(dir_.read("a.bin.part"), a.substr(0, a.size() - 1));
    EXPECT_NE(p_.fake.out.find("not received whole"), std::string::npos);
  }
  fs::remove(dir_.path("a.bin.part"));
  ScriptedSender s(*port_, {{"b.bin", a}});
  // Packets 0 to 4 are S, F, A and two D, and 5000 bytes need more than two, so the error comes in
  // the middle of the file.
  s.stop_after = 4;
  s.error = "Disk full";
  EXPECT_EQ(kermit_receive(dir_.path().c_str()), 1);
  EXPECT_FALSE(fs::exists(dir_.path("b.bin")));
  EXPECT_NE(p_.fake.out.find("The sender stopped: Disk full"), std::string::npos);
}

TEST_F(KermitReceive, EscSendsAnErrorPacketAndEndsAtOnce) {
  const std::string a = random_bytes(20 * 1024, 7);
  ScriptedSender s(*port_, {{"a.bin", a}});
  // With no error text set the sender just falls silent after its third D, leaving the receiver
  // waiting when the key comes at 2000 ms.
  s.stop_after = 5;
  p_.fake.type_key(0x1B, 1, 2000);
  EXPECT_EQ(kermit_receive(dir_.path().c_str()), 1);
  EXPECT_LE(p_.fake.now, 2000u + 100u);
  KReader r;
  // The earliest answers use check type 1 and need not parse here; only the last good packet
  // matters, and it comes after the change to type 3.
  r.check_type = 3;
  KPacket p, last;
  for (char c : port_->written)
    if (kermit_read_byte(r, static_cast<UCHAR>(c), p) == KRead::packet) last = p;
  EXPECT_EQ(last.type, 'E');
  EXPECT_FALSE(fs::exists(dir_.path("a.bin")));
  EXPECT_NE(p_.fake.out.find("Download aborted."), std::string::npos);
}

TEST_F(KermitReceive, ASilentSenderIsAskedAgainThenGivenUp) {
  // No ScriptedSender is made, so nothing ever answers on the port.
  EXPECT_EQ(kermit_receive(dir_.path().c_str()), 1);
  KReader r;
  KPacket p;
  int naks = 0;
  for (char c : port_->written)
    if (kermit_read_byte(r, static_cast<UCHAR>(c), p) == KRead::packet && p.type == 'N') ++naks;
  EXPECT_EQ(naks, 11);  // one after a second, one after each of ten time-outs
  // Whole seconds of virtual time are compared, so anything from 56000 to 56999 ms passes.
  EXPECT_EQ(p_.fake.now / 1000, 56u);
  EXPECT_NE(p_.fake.out.find("Error: timed out or too many errors"), std::string::npos);
}

}  // namespace
