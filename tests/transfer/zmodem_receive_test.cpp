// The ZModem receiver against a scripted sender on the fake platform: recovery by
// ZRPOS, resume, the name rules, cancel both ways and the time-outs.
#include "transfer/zmodem_receive.hpp"

#include <gtest/gtest.h>

#include <filesystem>
#include <string>
#include <vector>

#include "core/shared_state.hpp"
#include "platform/dos_port.hpp"
#include "platform/fake/fake_backend.hpp"
#include "tests/support/fake_com.hpp"
#include "tests/support/temp_dir.hpp"
#include "tests/support/transfer_data.hpp"
#include "transfer/zmodem_wire.hpp"

namespace {

namespace fs = std::filesystem;

// One file the scripted sender offers. With resume left false the ZFILE asks for a plain binary
// transfer; true makes it ask for ZCRESUM.
struct Offered {
  std::string name;
  std::string data;
  bool resume = false;
};

// One header the receiver wrote. pos is the four header bytes read as an offset, so it means
// something for ZRPOS but is only flag bytes for a ZRINIT.
struct Heard {
  int type;
  ULONG pos;
};

// A ZModem sender that answers the hex headers the receiver writes.
class ScriptedSender {
 public:
  ScriptedSender(FakePort& port, std::vector<Offered> files)
      : port_(port), files_(std::move(files)) {
    // The callback holds this, so the sender must stay where it was built for as long as the port
    // may call it.
    port_.peer = [this](std::string_view bytes) { on_bytes(bytes); };
  }
  // Counted from 0 over all files. The count is never set back, so a subpacket sent again has a
  // new number and goes out whole.
  int damage_subpacket = -1;  // this subpacket of the first sending goes out damaged
  int cancel_after = -1;      // the sender stops after this many subpackets ...
  bool cancels = true;        // ... with its cancel, or falls silent
  std::vector<Heard> heard;

 private:
  void send(const ZOut& out) {
    port_.send(std::string(reinterpret_cast<const char*>(out.bytes), out.len));
  }

  void on_bytes(std::string_view bytes) {
    // A header may come in several writes, so the bytes gather here until one is complete.
    text_ += bytes;
    for (;;) {
      // The literal is in two pieces because B is a hex digit and would be taken into the \x18
      // escape. After these 4 characters come 14 hex digits: 2 for the type, 8 for the position, 4
      // for the CRC, which is not checked here. The line end behind them stays in text_ and is
      // passed over by the next find.
      const std::size_t at = text_.find(
          "**\x18"
          "B");
      if (at == std::string::npos || text_.size() < at + 4 + 14) return;
      const std::string hex = text_.substr(at + 4, 10);
      text_.erase(0, at + 4 + 14);
      UCHAR b[5];
      for (int i = 0; i < 5; ++i)
        b[i] = static_cast<UCHAR>(std::stoi(hex.substr(2 * i, 2), nullptr, 16));
      // The position comes low byte first: the bytes 00 10 00 00 are 4096.
      const ULONG pos = static_cast<ULONG>(b[1]) | static_cast<ULONG>(b[2]) << 8 |
                        static_cast<ULONG>(b[3]) << 16 | static_cast<ULONG>(b[4]) << 24;
      heard.push_back({b[0], pos});
      answer(b[0], pos);
    }
  }

  void offer_next() {
    ZOut out;
    UCHAR hdr[4] = {};
    // Also true after the last file was skipped or finished, so the batch closes with ZFIN.
    if (file_ >= files_.size()) {
      zm_hex_header(out, ZFIN, hdr);
      send(out);
      return;
    }
    const Offered& f = files_[file_];
    hdr[ZF0] = f.resume ? ZCRESUM : ZCBIN;
    zm_bin_header(out, ZFILE, hdr, true);
    // The name ends with a NUL, then come the length, time, mode, serial number and the number of
    // files left, this one included: 2 for the first of two.
    std::string info = f.name + '\0' + std::to_string(f.data.size()) + " 0 100644 0 " +
                       std::to_string(files_.size() - file_) + '\0';
    zm_subpacket(out, reinterpret_cast<const UCHAR*>(info.data()), info.size(), ZCRCW, true);
    send(out);
  }

  // Streams the rest of the file without waiting for an answer, so a ZRPOS is acted on only after
  // the whole first sending is on the line. The receiver then has to pass over what follows the
  // damage. pos must not be beyond the file's length, or the size left would wrap.
  void send_data(ULONG pos) {
    const std::string& data = files_[file_].data;
    UCHAR hdr[4];
    zm_set_pos(hdr, pos);
    ZOut out;
    zm_bin_header(out, ZDATA, hdr, true);
    send(out);
    for (std::size_t at = pos;;) {
      const std::size_t n = std::min<std::size_t>(1024, data.size() - at);
      // 10245 bytes make ten subpackets of 1024 and a last one of 5. With pos at the end, n is 0
      // and one empty ZCRCE subpacket still closes the frame.
      const bool last = at + n == data.size();
      out.len = 0;
      zm_subpacket(out, reinterpret_cast<const UCHAR*>(data.data()) + at, n, last ? ZCRCE : ZCRCG,
                   true);
      std::string wire(reinterpret_cast<const char*>(out.bytes), out.len);
      if (subpackets_ == damage_subpacket) wire[wire.size() / 2] ^= 0x21;
      // Tested before the count goes up, so with 3 exactly three subpackets, 3072 bytes, have gone
      // out. No ZEOF follows.
      if (subpackets_ == cancel_after) {
        if (cancels) port_.send(std::string(reinterpret_cast<const char*>(zm_cancel_sequence), 16));
        return;
      }
      ++subpackets_;
      port_.send(wire);
      at += n;
      if (last) break;
    }
    out.len = 0;
    zm_set_pos(hdr, static_cast<ULONG>(data.size()));
    zm_bin_header(out, ZEOF, hdr, true);
    send(out);
    // Marks that the next ZRINIT answers this ZEOF.
    sending_ = true;
  }

  void answer(int type, ULONG pos) {
    if (type == ZRINIT) {
      // Without a ZEOF before it, a ZRINIT is the receiver's start or a repeat, and the same file
      // is offered again.
      if (sending_) ++file_, sending_ = false;
      offer_next();
    } else if (type == ZRPOS) {
      send_data(pos);
    } else if (type == ZSKIP) {
      ++file_;
      offer_next();
    } else if (type == ZFIN) {
      port_.send("OO");
    }
  }

  FakePort& port_;
  std::vector<Offered> files_;
  std::size_t file_ = 0;
  bool sending_ = false;
  int subpackets_ = 0;
  std::string text_;
};

class ZmodemReceive : public ::testing::Test {
 protected:
  void SetUp() override { port_ = &open_fake_com1(p_.fake); }
  void TearDown() override { DosClose(com_handle); }
  std::vector<ULONG> positions(const ScriptedSender& s, int type) {
    std::vector<ULONG> v;
    for (const Heard& h : s.heard)
      if (h.type == type) v.push_back(h.pos);
    return v;
  }
  FakePlatform p_;
  FakePort* port_ = nullptr;
  TempDir dir_;
};

// The rest of the first sending, its ZEOF too, is already on its way when the ZRPOS is written,
// and must not end up in the file.
TEST_F(ZmodemReceive, ADamagedSubpacketIsAskedForAgainFromTheLastGoodOffset) {
  const std::string a = random_bytes(10 * 1024 + 5, 1), b = random_bytes(3000, 2);
  ScriptedSender s(*port_, {{"a.bin", a}, {"b.bin", b}});
  s.damage_subpacket = 4;
  EXPECT_EQ(zmodem_receive(dir_.path().c_str()), 0);
  EXPECT_EQ(dir_.read("a.bin"), a);
  EXPECT_EQ(dir_.read("b.bin"), b);
  // ZRPOS 0 for each file's start, and 4096 for the damaged fifth subpacket.
  EXPECT_EQ(positions(s, ZRPOS), (std::vector<ULONG>{0, 4096, 0}));
  const std::string zfin =
      "**\x18"
      "B08";
  // The ZFIN header is the last thing written: 18 characters and a two-byte line end make the 20,
  // and the first 6 hold the start and type 08.
  EXPECT_EQ(port_->written.substr(port_->written.size() - 20, 6), zfin);
  EXPECT_NE(p_.fake.out.find("a.bin received whole: 10245 bytes"), std::string::npos);
}

TEST_F(ZmodemReceive, AResumeGoesOnFromTheLengthThere) {
  const std::string a = random_bytes(5000, 3);
  dir_.write("a.bin", a.substr(0, 1234));
  ScriptedSender s(*port_, {{"a.bin", a, true}});
  EXPECT_EQ(zmodem_receive(dir_.path().c_str()), 0);
  EXPECT_EQ(dir_.read("a.bin"), a);
  EXPECT_EQ(positions(s, ZRPOS), (std::vector<ULONG>{1234}));
  EXPECT_NE(p_.fake.out.find("Resuming"), std::string::npos);
}

// Nothing is left to send, so the file is answered with ZSKIP, and the result is still 0, unlike a
// refused name.
TEST_F(ZmodemReceive, AResumeOfAWholeFileSkipsIt) {
  const std::string a = random_bytes(5000, 3);
  dir_.write("a.bin", a);
  ScriptedSender s(*port_, {{"a.bin", a, true}});
  EXPECT_EQ(zmodem_receive(dir_.path().c_str()), 0);
  EXPECT_EQ(positions(s, ZSKIP).size(), 1u);
  EXPECT_EQ(dir_.read("a.bin"), a);
}

TEST_F(ZmodemReceive, NamesThatBreakTheRulesAreSkippedAndTheRestArrive) {
  fs::create_directory(dir_.path("in"));
  // The link leads out of in/ to the directory above, so link/through.bin would land beside in/ if
  // it were followed.
  fs::create_symlink(dir_.path(), dir_.path("in/link"));
  const std::string good = random_bytes(100, 4);
  ScriptedSender s(*port_, {{"../up.bin", "x"},
                            {"/tmp/abs.bin", "x"},
                            {"ctl\x01.bin", "x"},
                            {"link/through.bin", "x"},
                            {"good.bin", good}});
  EXPECT_EQ(zmodem_receive(dir_.path("in").c_str()), 1);  // not every file arrived
  EXPECT_EQ(positions(s, ZSKIP).size(), 4u);
  EXPECT_EQ(dir_.read("in/good.bin"), good);
  EXPECT_FALSE(fs::exists(dir_.path("up.bin")));
  EXPECT_FALSE(fs::exists(dir_.path("through.bin")));
  EXPECT_NE(p_.fake.out.find("File name refused: ../up.bin"), std::string::npos);
}

TEST_F(ZmodemReceive, AnExistingFileIsKept) {
  dir_.write("a.bin", "old");
  const std::string a = random_bytes(2000, 5);
  ScriptedSender s(*port_, {{"a.bin", a}});
  EXPECT_EQ(zmodem_receive(dir_.path().c_str()), 0);
  EXPECT_EQ(dir_.read("a.bin"), "old");
  EXPECT_EQ(dir_.read("a.bin.1"), a);
  EXPECT_NE(p_.fake.out.find("a.bin exists: receiving as "), std::string::npos);
}

TEST_F(ZmodemReceive, EscCancelsAndKeepsWhatArrived) {
  // The sender goes quiet after three subpackets; Esc comes two seconds later.
  const std::string a = random_bytes(20 * 1024, 6);
  ScriptedSender s(*port_, {{"a.bin", a}});
  s.cancel_after = 3;
  s.cancels = false;
  p_.fake.type_key(0x1B, 1, 2000);
  EXPECT_EQ(zmodem_receive(dir_.path().c_str()), 1);
  // The fake clock starts at 0, so this allows Esc a tenth of a second to be noticed.
  EXPECT_LE(p_.fake.now, 2000u + 100u);
  const std::string& w = port_->written;
  EXPECT_EQ(w.substr(w.size() - 16),
            std::string(reinterpret_cast<const char*>(zm_cancel_sequence), 16));
}

TEST_F(ZmodemReceive, TheSendersCancelEndsIt) {
  const std::string a = random_bytes(20 * 1024, 7);
  ScriptedSender s(*port_, {{"a.bin", a}});
  s.cancel_after = 3;
  EXPECT_EQ(zmodem_receive(dir_.path().c_str()), 1);
  EXPECT_NE(p_.fake.out.find("Received CAN"), std::string::npos);
  EXPECT_NE(p_.fake.out.find("kept as it is: 3072 of 20480 bytes"), std::string::npos);
  EXPECT_EQ(dir_.read("a.bin"), a.substr(0, 3072));
}

// No sender is attached: the cancel must be the only output, with no ZRINIT before it and no time
// spent waiting.
TEST_F(ZmodemReceive, ADirectoryThatIsNotThereCancelsAtOnce) {
  EXPECT_EQ(zmodem_receive(dir_.path("missing").c_str()), 1);
  EXPECT_EQ(port_->written, std::string(reinterpret_cast<const char*>(zm_cancel_sequence), 16));
  EXPECT_NE(p_.fake.out.find("Not a directory"), std::string::npos);
  EXPECT_EQ(p_.fake.now, 0u);
}

TEST_F(ZmodemReceive, ASilentSenderIsAskedAgainEveryTenSecondsThenGivenUp) {
  EXPECT_EQ(zmodem_receive(dir_.path().c_str()), 1);
  std::size_t zrinit = 0;
  // Each ZRINIT is a hex header of type 01; ++at steps past the match so that it is not found
  // again.
  for (std::size_t at = 0; (at = port_->written.find("**\x18"
                                                     "B01",
                                                     at)) != std::string::npos;
       ++at)
    ++zrinit;
  // The first ZRINIT and one repeat for each error allowed. The ticks are tenths of a second,
  // hence the 100 to get the clock's milliseconds.
  EXPECT_EQ(zrinit, static_cast<std::size_t>(ZM_MAX_ERRORS) + 1);
  EXPECT_EQ(p_.fake.now,
            static_cast<unsigned long long>(ZM_MAX_ERRORS + 1) * ZM_HEADER_TICKS * 100);
  EXPECT_NE(p_.fake.out.find("Error: timed out or too many errors"), std::string::npos);
}

}  // namespace
