// The Kermit packet layer: block checks, frames of every kind read back when
// split at every byte, damage found, and the prefix encoding both ways.
#include "transfer/kermit/kermit_packet.hpp"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "tests/support/transfer_data.hpp"
#include "transfer/kermit/kermit_attr.hpp"
#include "transfer/kermit/kermit_init.hpp"

namespace {

using Bytes = std::vector<UCHAR>;

Bytes bytes(const std::string& s) {
  return Bytes(s.begin(), s.end());
}

// Published values: the CRC of "123456789" under Kermit's CRC-16 is 0x2189,
// and the Send-Init of a well-known sender checks to the character it sent.
TEST(KermitPacket, BlockChecksOfKnownData) {
  const Bytes digits = bytes("123456789");
  EXPECT_EQ(kermit_crc16(digits.data(), digits.size()), 0x2189);
  // gkermit's Send-Init as it came off the line: LEN through the data, then 'P'.
  const Bytes init = bytes("9 S~' @-#Y3~*!J*0+++J\"U1A");
  UCHAR c[3];
  ASSERT_EQ(kermit_check(1, init.data(), init.size(), c), 1u);
  EXPECT_EQ(c[0], 'P');
  ASSERT_EQ(kermit_check(2, digits.data(), digits.size(), c), 2u);
  const unsigned s = (477u) & 07777;  // '1' + ... + '9'
  EXPECT_EQ(c[0], k_tochar(static_cast<int>(s >> 6)));
  EXPECT_EQ(c[1], k_tochar(static_cast<int>(s & 077)));
  ASSERT_EQ(kermit_check(3, digits.data(), digits.size(), c), 3u);
  EXPECT_EQ(c[0], k_tochar(0x2));
  EXPECT_EQ(c[1], k_tochar(0x06));
  EXPECT_EQ(c[2], k_tochar(0x09));
}

struct FrameCase {
  const char* what;
  UCHAR type;
  std::size_t data_len;
  int check;
};

class KermitFrames : public ::testing::TestWithParam<FrameCase> {};

// Every packet kind and size goes out and comes back whole, whichever way the
// line splits it, with noise before it and a stale half-packet cut off by MARK.
TEST_P(KermitFrames, ReadBackSplitAtEveryByte) {
  const FrameCase& c = GetParam();
  const std::string raw = random_bytes(c.data_len, static_cast<unsigned>(c.data_len));
  Bytes data(raw.begin(), raw.end());
  for (UCHAR& b : data) b = static_cast<UCHAR>(33 + b % 90);  // printable, as encoded data is
  static UCHAR frame[KERMIT_FRAME_SIZE];
  const std::size_t n = kermit_frame(frame, 17, c.type, data.data(), data.size(), c.check, 13);
  ASSERT_GT(n, 0u);
  Bytes line = bytes("noise\r\x01#");  // a packet cut short before this one
  line.insert(line.end(), frame, frame + n);
  const std::size_t step = line.size() > 400 ? 97 : 1;
  for (std::size_t split = 0; split < line.size(); split += step) {
    static KReader r;
    r = KReader{};
    r.check_type = c.check;
    static KPacket p;
    int packets = 0;
    for (std::size_t i = 0; i < line.size(); ++i) {
      // The split changes nothing in a byte reader but is where a read would end.
      const KRead got = kermit_read_byte(r, line[i], p);
      EXPECT_NE(got, KRead::damaged) << c.what << " split " << split << " at " << i;
      if (got == KRead::packet) ++packets;
    }
    ASSERT_EQ(packets, 1) << c.what << " split " << split;
    EXPECT_EQ(p.seq, 17);
    EXPECT_EQ(p.type, c.type);
    ASSERT_EQ(p.len, data.size()) << c.what;
    EXPECT_TRUE(std::equal(data.begin(), data.end(), p.data)) << c.what;
  }
}

INSTANTIATE_TEST_SUITE_P(
    Kinds, KermitFrames,
    ::testing::Values(FrameCase{"ack", 'Y', 0, 1}, FrameCase{"nak", 'N', 0, 3},
                      FrameCase{"init", 'S', 18, 3}, FrameCase{"file", 'F', 12, 2},
                      FrameCase{"short data", 'D', 91, 1}, FrameCase{"longest short", 'D', 89, 3},
                      FrameCase{"first long", 'D', 90, 3}, FrameCase{"long", 'D', 4000, 3},
                      FrameCase{"longest", 'D', KERMIT_MAX_LONG - 3, 3},
                      FrameCase{"end", 'Z', 1, 2}, FrameCase{"error", 'E', 40, 1}),
    [](const auto& info) {
      std::string n = info.param.what;
      for (char& ch : n)
        if (ch == ' ') ch = '_';
      return n;
    });

// A changed byte anywhere in a frame (or its long header) is damage, never a packet.
TEST(KermitPacket, DamageAnywhereIsFound) {
  for (std::size_t len : {std::size_t{40}, std::size_t{1000}}) {
    Bytes data(len, 'a');
    static UCHAR frame[KERMIT_FRAME_SIZE];
    const std::size_t n = kermit_frame(frame, 5, 'D', data.data(), data.size(), 3, 0);
    for (std::size_t at = 1; at < n; at += (len > 100 ? 7 : 1)) {
      Bytes line(frame, frame + n);
      line[at] = static_cast<UCHAR>(line[at] == '~' ? '}' : line[at] + 1);
      line.push_back(KERMIT_MARK);  // the next packet's start ends a frame cut short
      static KReader r;
      r = KReader{};
      r.check_type = 3;
      static KPacket p;
      for (UCHAR b : line) EXPECT_NE(kermit_read_byte(r, b, p), KRead::packet) << len << " " << at;
    }
  }
}

// What the line with parity gives: every byte's 8th bit set by the far side.
TEST(KermitPacket, ASevenBitReaderDropsTheParityBit) {
  const Bytes data = bytes("hello");
  UCHAR frame[64];
  const std::size_t n = kermit_frame(frame, 1, 'D', data.data(), data.size(), 1, 13);
  KReader r;
  r.seven_bit = true;
  KPacket p;
  int got = 0;
  for (std::size_t i = 0; i < n; ++i)
    if (kermit_read_byte(r, static_cast<UCHAR>(frame[i] | 0x80), p) == KRead::packet) ++got;
  EXPECT_EQ(got, 1);
  EXPECT_EQ(std::string(p.data, p.data + p.len), "hello");
}

struct CodecCase {
  const char* what;
  KPrefixes prefixes;
  std::string in;
  std::string encoded;  // empty: only the round trip is checked
};

TEST(KermitPacket, PrefixEncodingBothWays) {
  const KPrefixes plain{'#', 0, 0}, eight{'#', '&', 0}, rept{'#', 0, '~'}, all{'#', '&', '~'};
  const CodecCase cases[] = {
      {"controls", plain, std::string("\x01\r\n\x7f", 4), "#A#M#J#?"},
      {"prefix chars", all, "#&~", "###&#~"},
      {"8th bit raw", plain, "\x81\xc1", "#\xc1\xc1"},
      {"8th bit prefixed", eight, "\x81\xc1&", "&#A&A#&"},
      {"a run", rept, std::string(10, 'x'), "~*x"},
      {"short runs stay", rept, "xxyy", "xxyy"},
      {"a run of controls", all, std::string(5, '\0'), "~%#@"},
      {"a long run", rept, std::string(200, 'z'), ""},
      {"every byte", all, "", ""},
  };
  for (CodecCase c : cases) {
    if (std::string(c.what) == "every byte")
      for (int i = 0; i < 256; ++i) c.in += static_cast<char>(i);
    UCHAR out[2048];
    std::size_t used = 0;
    const std::size_t n = kermit_encode(c.prefixes, reinterpret_cast<const UCHAR*>(c.in.data()),
                                        c.in.size(), out, sizeof out, &used);
    EXPECT_EQ(used, c.in.size()) << c.what;
    if (!c.encoded.empty()) {
      EXPECT_EQ(std::string(out, out + n), c.encoded) << c.what;
    }
    for (std::size_t i = 0; i < n; ++i) {
      if (c.prefixes.qbin) {
        EXPECT_LT(out[i], 0x80) << c.what;
      }
      EXPECT_GE(out[i] & 0x7F, 0x20) << c.what << " at " << i;  // no raw control goes out
    }
    UCHAR back[2048];
    const long m = kermit_decode(c.prefixes, out, n, back, sizeof back);
    ASSERT_EQ(m, static_cast<long>(c.in.size())) << c.what;
    EXPECT_EQ(std::string(back, back + m), c.in) << c.what;
  }
}

// The encoder stops where the room ends, never inside a prefixed byte; a field
// cut after a prefix is refused by the decoder.
TEST(KermitPacket, EncodingFillsThePacketAndDecodingRefusesACutField) {
  const KPrefixes all{'#', '&', '~'};
  const std::string in("\x81\x01\x81\x01\x81", 5);
  for (std::size_t room = 0; room < 12; ++room) {
    UCHAR out[16];
    std::size_t used = 0;
    const std::size_t n =
        kermit_encode(all, reinterpret_cast<const UCHAR*>(in.data()), in.size(), out, room, &used);
    EXPECT_LE(n, room);
    UCHAR back[16];
    EXPECT_EQ(kermit_decode(all, out, n, back, sizeof back), static_cast<long>(used)) << room;
  }
  const UCHAR cut[] = {'a', '#'};
  UCHAR back[4];
  EXPECT_EQ(kermit_decode(all, cut, 2, back, sizeof back), -1);
}

// Both sides asking: the agreement takes the common capabilities and the
// other side's limits.
TEST(KermitInit, NegotiationTakesWhatBothCan) {
  KInit mine;
  mine.maxl = 94;
  mine.qbin = '&';
  mine.chkt = 3;
  mine.rept = '~';
  mine.capas = KCAP_LONG | KCAP_WINDOWS | KCAP_ATTRIBUTES;
  mine.window = 31;
  mine.maxlx = 9024;
  UCHAR data[64];
  // C-Kermit's Send-Init as it came off the line.
  const std::string ck = "~/ @-#Y3~^>J)0___N\"U1A";
  const KInit theirs = kermit_parse_init(reinterpret_cast<const UCHAR*>(ck.data()), ck.size());
  EXPECT_EQ(theirs.maxl, 94);
  EXPECT_EQ(theirs.time, 15);
  EXPECT_EQ(theirs.chkt, 3);
  EXPECT_EQ(theirs.window, 30);
  EXPECT_EQ(theirs.maxlx, 42 * 95 + 9);
  EXPECT_EQ(theirs.whatami & KWMI_STREAM, KWMI_STREAM);
  const KSession s = kermit_agree(mine, theirs, false);
  EXPECT_EQ(s.out.qbin, '&');  // asked for on a 7-bit line; they said Y
  EXPECT_EQ(s.out.rept, '~');
  EXPECT_EQ(s.check_type, 3);
  EXPECT_EQ(s.window, 30);
  EXPECT_EQ(s.send_max, static_cast<std::size_t>(42 * 95 + 9));
  EXPECT_TRUE(s.attributes);
  EXPECT_FALSE(s.streaming);  // not a reliable line
  // Written and read back.
  const std::size_t n = kermit_put_init(mine, data);
  const KInit back = kermit_parse_init(data, n);
  EXPECT_EQ(back.maxlx, 9024);
  EXPECT_EQ(back.window, 31);
  EXPECT_EQ(back.qbin, '&');
  // An old Kermit's short Send-Init: the defaults for the rest.
  const std::string old = "~";
  const KInit o = kermit_parse_init(reinterpret_cast<const UCHAR*>(old.data()), old.size());
  const KSession so = kermit_agree(mine, o, true);
  EXPECT_EQ(so.check_type, 1);
  EXPECT_EQ(so.out.qbin, 0);
  EXPECT_EQ(so.out.rept, 0);
  EXPECT_EQ(so.window, 1);
  EXPECT_EQ(so.send_max, 94u);
}

TEST(KermitAttributes, WrittenAndReadAsCKermitSendsThem) {
  // C-Kermit's A packet for a dated 94-byte binary file.
  const std::string ck = ".\"U1\"\"B8#120010909 01:46:40!!11\"94,#644-!3@ ";
  const KAttributes a =
      kermit_parse_attributes(reinterpret_cast<const UCHAR*>(ck.data()), ck.size());
  EXPECT_TRUE(a.has_length);
  EXPECT_EQ(a.length, 94u);
  EXPECT_FALSE(a.text);
  EXPECT_GT(a.mtime, 0);
  KAttributes mine;
  mine.length = 123456789012ULL;
  mine.mtime = a.mtime;
  mine.text = true;
  UCHAR out[128];
  const std::size_t n = kermit_put_attributes(mine, out);
  const KAttributes back = kermit_parse_attributes(out, n);
  EXPECT_EQ(back.length, mine.length);
  EXPECT_EQ(back.mtime, mine.mtime);
  EXPECT_TRUE(back.text);
}

}  // namespace
