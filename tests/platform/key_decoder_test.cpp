// Terminal input bytes decoded into PC keys.
#include "platform/linux/key_decoder.hpp"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace {

// Checks KeyDecoder by feeding it raw terminal bytes and comparing the records it appends with the
// PC character and scan codes expected. Two tables carry the bulk: Decode compares character and
// scan code pairs for whole inputs, and Record looks at the shift state and Unicode character of a
// single key. The later tests build the decoder themselves, because they need what decode hides:
// the pending state between feeds, sequences defined by the caller and the terminal's backspace
// byte. Set-up calls come before the first feed, and expire comes last, where an unfinished
// sequence has to be given up.
struct Key {
  int ch, scan;
  // Lets whole vectors of keys be compared with EXPECT_EQ, so a missing, extra or reordered key
  // fails as well as a wrong one.
  bool operator==(const Key&) const = default;
};

// GoogleTest picks this up to print a key in a failure. The fields are int, so they print as
// numbers and not as characters: {0xE0, 0x48} shows as {e0,48}.
std::ostream& operator<<(std::ostream& os, const Key& k) {
  return os << "{" << std::hex << k.ch << "," << k.scan << "}";
}

// Feeds the input in one piece, then lets the Esc delay pass.
std::vector<Key> decode(const std::string& in, bool utf8 = true) {
  // A new decoder for each call, so no unfinished sequence passes from one case to the next.
  KeyDecoder d(utf8);
  std::vector<KBDKEYINFO> out;
  d.feed(reinterpret_cast<const UCHAR*>(in.data()), in.size(), out);
  // Without this a lone Esc would stay pending and give no key at all, since more bytes could
  // still make it a sequence.
  d.expire(out);
  std::vector<Key> keys;
  for (const auto& k : out) {
    // Checked here so that each table case also covers the status. It has to be an EXPECT: an
    // ASSERT returns without a value, which this function's return type forbids.
    EXPECT_EQ(k.fbStatus, KBDTRF_FINAL_CHAR_IN);
    keys.push_back({k.chChar, k.chScan});
  }
  return keys;
}

// One row of the Decode table. The name becomes part of the test's name, so it must be unique and
// hold only letters, digits and underscores. The utf8 flag stands last with a default, so only the
// rows for 8-bit input have to give it.
struct DecodeCase {
  const char* name;
  std::string input;
  std::vector<Key> keys;
  bool utf8 = true;
};

// Carries the parameter only; the decoder is made inside decode.
class Decode : public ::testing::TestWithParam<DecodeCase> {};

// Runs one row through decode, with the row's own choice of UTF-8 or 8-bit input.
TEST_P(Decode, GivesPcKeys) {
  EXPECT_EQ(decode(GetParam().input, GetParam().utf8), GetParam().keys);
}

// Literals are split where a hex escape would run on: "\x1bb" would be read as the single escape
// 1bb, so Esc and b stand in two pieces, while "\x1bx" needs no split. In the long sequence, 43
// bytes (Esc, the bracket, 40 digits and the m) must give nothing and only x is a key. Where a
// carriage return breaks a sequence, its bytes are not lost: Esc and the bracket become Alt-[,
// then 1, 2, Enter and x follow.
INSTANTIATE_TEST_SUITE_P(
    Table, Decode,
    ::testing::Values(
        DecodeCase{"printable_with_scan_codes",
                   "aZ1 ~",
                   {{'a', 0x1E}, {'Z', 0x2C}, {'1', 0x02}, {' ', 0x39}, {'~', 0x29}}},
        DecodeCase{"enter_tab", "\r\t", {{13, 0x1C}, {9, 0x0F}}},
        DecodeCase{"backspace_and_ctrl_h", "\x7f\x08", {{8, 0x0E}, {8, 0x23}}},
        DecodeCase{"ctrl_letters", "\x01\x03\x1a", {{1, 0x1E}, {3, 0x2E}, {0x1A, 0x2C}}},
        DecodeCase{"lone_esc", "\x1b", {{27, 0x01}}},
        DecodeCase{"esc_esc", "\x1b\x1b", {{27, 0x01}, {27, 0x01}}},
        DecodeCase{"shift_pgup_apart_from_pgup",
                   "\x1b[5;2~\x1b[5~\x1b[5;5~",
                   {{0xE0, 0xC9}, {0xE0, 0x49}, {0xE0, 0x49}}},
        DecodeCase{"alt_b_as_escape_and_as_meta",
                   "\x1b"
                   "b\xe2",
                   {{0, 0x30}, {0, 0x30}},
                   false},
        DecodeCase{"alt_letters",
                   "\x1bx\x1b"
                   "d\x1b"
                   "a\x1b"
                   "f\x1bS\x1bp",
                   {{0, 0x2D}, {0, 0x20}, {0, 0x1E}, {0, 0x21}, {0, 0x1F}, {0, 0x19}}},
        DecodeCase{"alt_q_and_m", "\x1bq\x1bm", {{0, 0x10}, {0, 0x32}}},
        DecodeCase{"alt_o_alone", "\x1bO", {{0, 0x18}}},
        DecodeCase{"meta_bit_without_utf8", "\xf8\xe4", {{0, 0x2D}, {0, 0x20}}, false},
        DecodeCase{
            "arrows_normal_and_application",
            "\x1b[A\x1b[B\x1b[C\x1b[D\x1bOA\x1bOD",
            {{0xE0, 0x48}, {0xE0, 0x50}, {0xE0, 0x4D}, {0xE0, 0x4B}, {0xE0, 0x48}, {0xE0, 0x4B}}},
        DecodeCase{"home_end_forms",
                   "\x1b[H\x1b[F\x1bOH\x1bOF\x1b[1~\x1b[4~\x1b[7~\x1b[8~",
                   {{0xE0, 0x47},
                    {0xE0, 0x4F},
                    {0xE0, 0x47},
                    {0xE0, 0x4F},
                    {0xE0, 0x47},
                    {0xE0, 0x4F},
                    {0xE0, 0x47},
                    {0xE0, 0x4F}}},
        DecodeCase{"editing_block",
                   "\x1b[2~\x1b[3~\x1b[5~\x1b[6~",
                   {{0xE0, 0x52}, {0xE0, 0x53}, {0xE0, 0x49}, {0xE0, 0x51}}},
        DecodeCase{
            "ctrl_end", "\x1b[1;5F\x1b[4;5~\x1b[8^", {{0xE0, 0x75}, {0xE0, 0x75}, {0xE0, 0x75}}},
        DecodeCase{"modified_arrow_is_the_arrow", "\x1b[1;2A", {{0xE0, 0x48}}},
        DecodeCase{"f1_f4_ss3_and_vt",
                   "\x1bOP\x1bOS\x1b[11~\x1b[14~",
                   {{0, 0x3B}, {0, 0x3E}, {0, 0x3B}, {0, 0x3E}}},
        DecodeCase{"f5_f10", "\x1b[15~\x1b[17~\x1b[21~", {{0, 0x3F}, {0, 0x40}, {0, 0x44}}},
        DecodeCase{"linux_console_f1_f5", "\x1b[[A\x1b[[E", {{0, 0x3B}, {0, 0x3F}}},
        DecodeCase{
            "unknown_sequence_swallowed", "\x1b[200~x\x1b[?1;2cy", {{'x', 0x2D}, {'y', 0x15}}},
        DecodeCase{
            "utf8_to_cp437", "\xc3\xa9\xc3\xbc\xe2\x96\x91", {{0x82, 0}, {0x81, 0}, {0xB0, 0}}},
        DecodeCase{"utf8_without_cp437_a_key_without_a_byte",
                   "\xe2\x82\xacok",
                   {{0, 0}, {'o', 0x18}, {'k', 0x25}}},
        DecodeCase{"broken_utf8_dropped", "\xc3z\x80", {{'z', 0x2C}}},
        DecodeCase{"f11_f12", "\x1b[23~\x1b[24~", {{0, 0x85}, {0, 0x86}}},
        DecodeCase{"alt_with_keys_that_are_not_letters",
                   "\x1b"
                   "1\x1b=\x1b\r\x1b-\x1b"
                   "0\x1b;\x1b\x7f",
                   {{0, 0x78}, {0, 0x83}, {0, 0x1C}, {0, 0x82}, {0, 0x81}, {0, 0x27}, {0, 0x0E}}},
        DecodeCase{"meta_bit_digit_without_utf8", "\xb1\xbd", {{0, 0x78}, {0, 0x83}}, false},
        DecodeCase{
            "long_sequence_swallowed_whole", "\x1b[" + std::string(40, '1') + "mx", {{'x', 0x2D}}},
        DecodeCase{"control_breaks_a_sequence",
                   "\x1b[12\rx",
                   {{0, 0x1A}, {'1', 0x02}, {'2', 0x03}, {13, 0x1C}, {'x', 0x2D}}}),
    [](const auto& info) { return std::string(info.param.name); });

// The whole record: the shift keys held and the character carried.
struct RecordCase {
  // Becomes part of the test's name, under the same rules as in DecodeCase.
  const char* name;
  std::string input;
  UCHAR ch, scan;
  // The KBDSTF_ bits expected, compared as a whole, so an extra bit fails too.
  USHORT state;
  // Zero where the record should carry no character of its own: a plain 3 has it in ch alone,
  // while the keypad's 3 in application mode has it in both.
  char32_t unicode;
};

class Record : public ::testing::TestWithParam<RecordCase> {};

// Each input must decode to exactly one key. The decoder is built with its default, which takes
// UTF-8, as the euro row needs.
TEST_P(Record, CarriesShiftKeysAndCharacter) {
  const RecordCase& c = GetParam();
  KeyDecoder d;
  std::vector<KBDKEYINFO> out;
  d.feed(reinterpret_cast<const UCHAR*>(c.input.data()), c.input.size(), out);
  d.expire(out);
  // An ASSERT, because out[0] below must not be read when nothing was decoded.
  ASSERT_EQ(out.size(), 1u);
  EXPECT_EQ(out[0].chChar, c.ch);
  EXPECT_EQ(out[0].chScan, c.scan);
  EXPECT_EQ(out[0].fsState, c.state);
  EXPECT_EQ(out[0].chUnicode, c.unicode);
}

// Or-ing these gives an int, but as they are constants whose result fits a USHORT, the braces of a
// RecordCase accept it without a narrowing error.
constexpr USHORT SH = KBDSTF_LEFTSHIFT, AL = KBDSTF_ALT, CT = KBDSTF_CONTROL;

// The number after the semicolon is one plus the modifier bits, Shift 1, Alt 2 and Ctrl 4: 5 is
// Ctrl alone, and 8 is 1 + 7, all three. Modifiers mostly show in the state only; Ctrl-End (0x75)
// and Shift-PgUp (0xC9) change the scan code too.
INSTANTIATE_TEST_SUITE_P(
    Table, Record,
    ::testing::Values(RecordCase{"shift_tab", "\x1b[Z", 0, 0x0F, SH, 0},
                      RecordCase{"ctrl_left", "\x1b[1;5D", 0xE0, 0x4B, CT, 0},
                      RecordCase{"shift_up", "\x1b[1;2A", 0xE0, 0x48, SH, 0},
                      RecordCase{"alt_home", "\x1b[1;3H", 0xE0, 0x47, AL, 0},
                      RecordCase{"ctrl_shift_alt_end", "\x1b[1;8F", 0xE0, 0x75, SH | AL | CT, 0},
                      RecordCase{"ctrl_del", "\x1b[3;5~", 0xE0, 0x53, CT, 0},
                      RecordCase{"shift_ins", "\x1b[2;2~", 0xE0, 0x52, SH, 0},
                      RecordCase{"ctrl_pgdn", "\x1b[6;5~", 0xE0, 0x51, CT, 0},
                      RecordCase{"shift_pgup_its_own_code", "\x1b[5;2~", 0xE0, 0xC9, SH, 0},
                      RecordCase{"shift_f1_csi", "\x1b[1;2P", 0, 0x3B, SH, 0},
                      RecordCase{"ctrl_f1_ss3", "\x1bO5P", 0, 0x3B, CT, 0},
                      RecordCase{"alt_f5", "\x1b[15;3~", 0, 0x3F, AL, 0},
                      RecordCase{"ctrl_f12", "\x1b[24;5~", 0, 0x86, CT, 0},
                      RecordCase{"plain_up", "\x1b[A", 0xE0, 0x48, 0, 0},
                      RecordCase{"alt_b_carries_b",
                                 "\x1b"
                                 "b",
                                 0, 0x30, AL, 'b'},
                      RecordCase{"alt_shift_b_carries_B",
                                 "\x1b"
                                 "B",
                                 0, 0x30, AL, 'B'},
                      RecordCase{"alt_dot", "\x1b.", 0, 0x34, AL, '.'},
                      RecordCase{"alt_backspace", "\x1b\x7f", 0, 0x0E, AL, 0x7F},
                      RecordCase{"euro_outside_cp437", "\xe2\x82\xac", 0, 0, 0, 0x20AC},
                      RecordCase{"sharp_s_carries_its_character", "\xc3\x9f", 0xE1, 0, 0, 0xDF},
                      RecordCase{"emoji", "\xf0\x9f\x98\x80", 0, 0, 0, 0x1F600},
                      // The keypad in application keypad mode: the PC keypad's keys with NumLock.
                      RecordCase{"keypad_0", "\x1bOp", '0', 0x52, 0, '0'},
                      RecordCase{"keypad_3_not_pgdn", "\x1bOs", '3', 0x51, 0, '3'},
                      RecordCase{"keypad_9", "\x1bOy", '9', 0x49, 0, '9'},
                      RecordCase{"keypad_enter", "\x1bOM", '\r', 0xE0, 0, 0},
                      RecordCase{"keypad_plus", "\x1bOk", '+', 0x4E, 0, '+'},
                      RecordCase{"keypad_minus", "\x1bOm", '-', 0x4A, 0, '-'},
                      RecordCase{"keypad_times", "\x1bOj", '*', 0x37, 0, '*'},
                      RecordCase{"keypad_divide", "\x1bOo", '/', 0xE0, 0, '/'},
                      RecordCase{"keypad_point", "\x1bOn", '.', 0x53, 0, '.'},
                      // Without NumLock, or in numeric keypad mode, the keypad's keys arrive as
                      // the keys they name and as plain characters.
                      RecordCase{"keypad_pgdn_as_pgdn", "\x1b[6~", 0xE0, 0x51, 0, 0},
                      RecordCase{"numeric_keypad_digit", "3", '3', 0x04, 0, 0},
                      RecordCase{"numeric_keypad_enter", "\r", '\r', 0x1C, 0, 0}),
    [](const auto& info) { return std::string(info.param.name); });

TEST(KeyDecoder, WaitsForTheRestOfASplitSequence) {
  KeyDecoder d;
  std::vector<KBDKEYINFO> out;
  // One feed for each element: PgDn in four pieces, then a two-byte UTF-8 character in two.
  const std::string parts[] = {"\x1b", "[", "6", "~", "\xc3", "\xa9"};
  for (const auto& p : parts) {
    d.feed(reinterpret_cast<const UCHAR*>(p.data()), p.size(), out);
    // The elements lie in one array, so their addresses tell the position. Only the fourth piece
    // completes PgDn; the three before it and the first UTF-8 byte must leave the decoder pending.
    if (&p == &parts[3]) {
      ASSERT_EQ(out.size(), 1u);
      EXPECT_EQ(out[0].chScan, 0x51);  // PgDn
    } else if (&p < &parts[3] || &p == &parts[4]) {
      EXPECT_TRUE(d.pending());
    }
  }
  // No expire was called, so both keys came from feed alone, and no early Esc slipped in between.
  ASSERT_EQ(out.size(), 2u);
  EXPECT_EQ(out[1].chChar, 0x82);
  EXPECT_FALSE(d.pending());
}

// The same bytes give the same keys however the reads split them.
TEST(KeyDecoder, EverySplitGivesTheSameKeys) {
  // Sequences of unusual length, one cut short by a new Esc, and a mix of a broken sequence, SS3,
  // UTF-8, Alt and function keys.
  const std::string streams[] = {
      "\x1b[" + std::string(40, '2') + "~ok",
      "\x1b[" + std::string(31, '3') + "\x1b[A",
      "\x1b[12\r\x1bOPa\xc3\xa9\x1b"
      "1\x1b[24~\x1b[[B",
  };
  for (const auto& in : streams) {
    // The unsplit result is the reference here; whether it is right is left to the Decode table.
    const std::vector<Key> whole = decode(in);
    // Runs from 1 to size - 1, so neither piece is empty.
    for (std::size_t cut = 1; cut < in.size(); ++cut) {
      KeyDecoder d;
      std::vector<KBDKEYINFO> out;
      d.feed(reinterpret_cast<const UCHAR*>(in.data()), cut, out);
      d.feed(reinterpret_cast<const UCHAR*>(in.data()) + cut, in.size() - cut, out);
      // Only after the second piece: expiring between the two would turn a split Esc sequence into
      // separate keys.
      d.expire(out);
      std::vector<Key> keys;
      keys.reserve(out.size());
      for (const auto& k : out) keys.push_back({k.chChar, k.chScan});
      EXPECT_EQ(keys, whole) << "split at " << cut;
    }
    KeyDecoder d;  // and byte by byte
    std::vector<KBDKEYINFO> out;
    // The pointer is to the loop's own copy of the byte, gone after the call, so the decoder has
    // to keep unfinished bytes itself.
    for (const char c : in) d.feed(reinterpret_cast<const UCHAR*>(&c), 1, out);
    d.expire(out);
    EXPECT_EQ(out.size(), whole.size());
  }
}

TEST(KeyDecoder, TerminfoDefinitionsWinAndAPrefixWaits) {
  KeyDecoder d;
  d.define("\x1b[Z", 0, 0x0F);   // back-tab as the terminal defines it
  // The built-in scan code is 0x3B, so 0x40 below shows which definition won.
  d.define("\x1b[[A", 0, 0x40);  // overriding a built-in
  d.define("\x1bOw", 0xE0, 0x77);
  std::vector<KBDKEYINFO> out;
  const std::string in = "\x1b[Z\x1b[[A\x1bO";
  d.feed(reinterpret_cast<const UCHAR*>(in.data()), in.size(), out);
  ASSERT_EQ(out.size(), 2u);
  EXPECT_EQ(out[0].chScan, 0x0F);
  EXPECT_EQ(out[1].chScan, 0x40);
  // Esc O begins a defined sequence, so it waits here and is not yet given as Alt-O.
  EXPECT_TRUE(d.pending());
  d.feed(reinterpret_cast<const UCHAR*>("w"), 1, out);
  ASSERT_EQ(out.size(), 3u);
  EXPECT_EQ(out[2].chScan, 0x77);
}

// Ctrl-H is BS and Backspace DEL on a terminal whose Backspace sends DEL; where
// it sends BS (stty erase ^H) both bytes are Backspace.
TEST(KeyDecoder, CtrlHApartFromBackspaceByTheTerminalsErase) {
  // Both bytes carry character 8; only the scan code tells Backspace (0x0E) from Ctrl-H (0x23).
  struct Case {
    UCHAR erase;
    std::vector<Key> keys;
  } cases[] = {{0x7F, {{8, 0x0E}, {8, 0x23}}}, {0x08, {{8, 0x0E}, {8, 0x0E}}}};
  for (const auto& c : cases) {
    KeyDecoder d;
    // Set before the feed, which decodes these single bytes at once.
    d.set_backspace_byte(c.erase);
    std::vector<KBDKEYINFO> out;
    d.feed(reinterpret_cast<const UCHAR*>("\x7f\x08"), 2, out);
    std::vector<Key> keys;
    keys.reserve(out.size());
    for (const auto& k : out) keys.push_back({k.chChar, k.chScan});
    // The cast prints the erase byte as a number, not as a control character.
    EXPECT_EQ(keys, c.keys) << int(c.erase);
  }
}

}  // namespace
