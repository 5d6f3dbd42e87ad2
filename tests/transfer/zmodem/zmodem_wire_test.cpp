// The ZModem codec on the fake platform: the checks, ZDLE escaping of every byte
// value, headers and subpackets of every kind read back whole when they arrive
// split at any byte, the cancel, Esc and every read's time-out.
#include "transfer/zmodem/zmodem_wire.hpp"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "line/shared_state.hpp"
#include "platform/fake/fake_backend.hpp"
#include "tests/support/fake_com.hpp"
#include "transfer/zmodem/zmodem_crc.hpp"
#include "transfer/zmodem/zmodem_frame.hpp"
#include "transfer/zmodem/zmodem_line.hpp"

namespace {

std::string bytes_of(const ZOut& out) {
  return std::string(reinterpret_cast<const char*>(out.bytes), out.len);
}

const UCHAR* u(const std::string& s) {
  return reinterpret_cast<const UCHAR*>(s.data());
}

std::string all_bytes() {
  std::string s;
  for (int c = 0; c < 256; ++c) s += static_cast<char>(c);
  return s;
}

class ZmodemWire : public ::testing::Test {
 protected:
  void SetUp() override {
    port_ = &open_fake_com1(p_.fake);
    zm_line_take();
    zm_escape_controls(false);
  }
  void TearDown() override {
    zm_escape_controls(false);
    zm_line_give_back();
    (void)port_close(com_handle);
  }
  // Reads off whatever is still on its way.
  void drain() {
    while (port_->pending() > 0) zm_raw(20);
    zm_forget_input();
  }
  FakePlatform p_;
  FakePort* port_ = nullptr;
  ZOut out_;
};

TEST(ZmodemCrc, TheStandardCheckValues) {
  const std::string text = "123456789";
  EXPECT_EQ(zm_crc16(u(text), text.size()), 0x31C3);
  EXPECT_EQ(~zm_crc32(u(text), text.size()), 0xCBF43926UL);
  // Going on from a part gives the same as the whole.
  EXPECT_EQ(zm_crc32(u(text) + 4, 5, zm_crc32(u(text), 4)), zm_crc32(u(text), 9));
}

TEST_F(ZmodemWire, EscapingOfEveryByteWithAndWithoutEscctl) {
  for (bool controls : {false, true}) {
    zm_escape_controls(controls);
    for (int c = 0; c < 256; ++c) {
      out_.len = 0;
      out_.last = 'a';
      const UCHAR b = static_cast<UCHAR>(c);
      zm_put_escaped(out_, &b, 1);
      const int low = c & 0x7F;
      const bool wanted =
          low == 0x18 || low == 0x10 || low == 0x11 || low == 0x13 || (controls && (c & 0x60) == 0);
      ASSERT_EQ(out_.len, wanted ? 2u : 1u) << c << " controls " << controls;
      if (wanted) {
        EXPECT_EQ(out_.bytes[0], ZDLE);
        EXPECT_EQ(out_.bytes[1], b ^ 0x40);
      }
    }
  }
  // CR is escaped after '@' (telnet's CR @), in both forms.
  zm_escape_controls(false);
  out_.len = 0;
  zm_put_escaped(out_, u(std::string("@\r@\x8d\r")), 5);
  EXPECT_EQ(bytes_of(out_), std::string("@\x18M@\x18\xcd\r"));
}

// Every byte value in a subpacket, escaped both ways, read back unchanged; the
// 0x7F and 0xFF that a sender may send as ZRUB0 and ZRUB1 too.
TEST_F(ZmodemWire, EveryByteValueSurvivesASubpacket) {
  const std::string data = all_bytes();
  for (bool controls : {false, true}) {
    for (bool crc32 : {false, true}) {
      zm_escape_controls(controls);
      out_.len = 0;
      zm_subpacket(out_, u(data), data.size(), ZCRCW, crc32);
      port_->send(bytes_of(out_));
      UCHAR buf[1024];
      std::size_t n = 0;
      EXPECT_EQ(zm_read_subpacket(buf, sizeof buf, &n, crc32, 10), ZCRCW);
      EXPECT_EQ(std::string(reinterpret_cast<char*>(buf), n), data);
    }
  }
  // A subpacket that carries 0x7F and 0xFF as ZRUB0 and ZRUB1.
  const UCHAR rub[] = {0x7F, 0xFF};
  out_.len = 0;
  zm_subpacket(out_, rub, 2, ZCRCE, false);
  std::string wire = bytes_of(out_);
  wire.replace(0, 2, "\x18l\x18m");
  port_->send(wire);
  UCHAR buf[16];
  std::size_t n = 0;
  EXPECT_EQ(zm_read_subpacket(buf, sizeof buf, &n, false, 10), ZCRCE);
  EXPECT_EQ(std::string(reinterpret_cast<char*>(buf), n), "\x7f\xff");
}

struct Frame {
  const char* name;
  std::string wire;
  int type;    // the header's type; -1 for a subpacket
  bool crc32;  // the subpacket's check
};

std::vector<Frame> frames() {
  const UCHAR hdr[4] = {0x12, 0x34, 0x56, 0x78};
  std::vector<Frame> f;
  ZOut out;
  zm_escape_controls(false);
  zm_hex_header(out, ZRPOS, hdr);
  f.push_back({"hex", bytes_of(out), ZRPOS, false});
  out.len = 0;
  zm_bin_header(out, ZDATA, hdr, false);
  f.push_back({"binary16", bytes_of(out), ZDATA, false});
  out.len = 0;
  zm_bin_header(out, ZFILE, hdr, true);
  f.push_back({"binary32", bytes_of(out), ZFILE, true});
  const std::string data = "\x18\x11 some data \x13\x10\x8d@\r";
  for (UCHAR end : {ZCRCE, ZCRCG, ZCRCQ, ZCRCW}) {
    for (bool crc32 : {false, true}) {
      out.len = 0;
      zm_subpacket(out, u(data), data.size(), end, crc32);
      f.push_back({"subpacket", bytes_of(out), -end, crc32});
    }
  }
  return f;
}

TEST_F(ZmodemWire, FramesOfEveryKindSplitAtEveryByte) {
  const UCHAR want[4] = {0x12, 0x34, 0x56, 0x78};
  const std::string data = "\x18\x11 some data \x13\x10\x8d@\r";
  for (const Frame& f : frames()) {
    for (std::size_t cut = 1; cut < f.wire.size(); ++cut) {
      const unsigned long long t = p_.fake.now;
      port_->send_at(t, "garbage*" + f.wire.substr(0, cut));
      port_->send_at(t + 700, f.wire.substr(cut));
      if (f.type >= 0) {
        UCHAR hdr[4] = {};
        ASSERT_EQ(zm_read_header(hdr, 10, 100), f.type) << f.name << " cut at " << cut;
        EXPECT_EQ(std::string(hdr, hdr + 4), std::string(want, want + 4));
        EXPECT_EQ(zm_frame_crc32, f.crc32);
      } else {
        UCHAR buf[64];
        std::size_t n = 0;
        // The garbage is no part of a subpacket: read it off first.
        for (int i = 0; i < 8; ++i) zm_raw(10);
        ASSERT_EQ(zm_read_subpacket(buf, sizeof buf, &n, f.crc32, 10), -f.type)
            << f.name << " cut at " << cut;
        EXPECT_EQ(std::string(reinterpret_cast<char*>(buf), n), data);
      }
      // The second part came 0.7 s later: the reads waited for it (all but a hex
      // header's CR LF XON, which are not waited for).
      const bool trailer_only = f.type == ZRPOS && cut >= f.wire.size() - 3;
      if (!trailer_only) {
        EXPECT_GE(p_.fake.now, t + 700) << f.name << " cut at " << cut;
        EXPECT_EQ(port_->pending(), 0u) << f.name << " cut at " << cut;
      }
      drain();
    }
  }
}

TEST_F(ZmodemWire, DamageAnywhereFailsTheCheck) {
  for (const Frame& f : frames()) {
    // Each byte after the frame's start changed in a low bit that keeps it a
    // printable hex digit or a plain data byte.
    const std::size_t first = f.type >= 0 ? 4 : 0;
    for (std::size_t i = first; i < f.wire.size(); ++i) {
      std::string wire = f.wire;
      const UCHAR c = static_cast<UCHAR>(wire[i]);
      if (c == ZDLE || c == '\r' || c == 0x8a || c == XON) continue;
      wire[i] = static_cast<char>(c ^ 0x01);
      zm_forget_input();
      port_->send(wire + "\x18\x18\x18\x18\x18");
      int r;
      if (f.type >= 0) {
        UCHAR hdr[4];
        r = zm_read_header(hdr, 2, 100);
      } else {
        UCHAR buf[64];
        std::size_t n = 0;
        r = zm_read_subpacket(buf, sizeof buf, &n, f.crc32, 2);
      }
      EXPECT_LT(r, 0) << f.name << " byte " << i;
      drain();
    }
  }
}

TEST_F(ZmodemWire, TheOtherSidesCancelAndEsc) {
  UCHAR hdr[4];
  port_->send("noise\x18\x18\x18\x18\x18\x08\x08\x08");
  EXPECT_EQ(zm_read_header(hdr, 10, 100), ZM_CANCELLED);
  drain();
  // Inside a subpacket: ZDLE and four more CANs.
  port_->send("ab\x18\x18\x18\x18\x18");
  UCHAR buf[16];
  std::size_t n = 0;
  EXPECT_EQ(zm_read_subpacket(buf, sizeof buf, &n, false, 10), ZM_CANCELLED);
  // Esc on a silent line is seen within a tenth of a second.
  const unsigned long long t = p_.fake.now;
  p_.fake.type_key(0x1B, 1, t + 3000);
  EXPECT_EQ(zm_read_header(hdr, 600, 100), ZM_ESCAPE);
  EXPECT_LE(p_.fake.now, t + 3000 + 100);
}

TEST_F(ZmodemWire, EveryReadTimesOutOnASilentLine) {
  UCHAR hdr[4];
  UCHAR buf[16];
  std::size_t n = 0;
  for (int ticks : {1, 10, 100}) {
    unsigned long long t = p_.fake.now;
    EXPECT_EQ(zm_read_header(hdr, ticks, 100), ZM_TIMEOUT);
    EXPECT_EQ(p_.fake.now - t, static_cast<unsigned long long>(ticks) * 100);
    // A header cut short waits as long again for its next byte.
    t = p_.fake.now;
    port_->send(
        "**\x18"
        "B01");
    EXPECT_EQ(zm_read_header(hdr, ticks, 100), ZM_TIMEOUT);
    EXPECT_EQ(p_.fake.now - t, static_cast<unsigned long long>(ticks) * 100);
    t = p_.fake.now;
    port_->send("abc");
    EXPECT_EQ(zm_read_subpacket(buf, sizeof buf, &n, true, ticks), ZM_TIMEOUT);
    EXPECT_EQ(p_.fake.now - t, static_cast<unsigned long long>(ticks) * 100);
  }
  // Garbage without a header ends the wait at the limit.
  port_->send(std::string(200, 'x'));
  EXPECT_EQ(zm_read_header(hdr, 10, 100), ZM_GARBAGE);
}

}  // namespace
