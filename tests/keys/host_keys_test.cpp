// The bytes that keys send to the host, in both cursor-key modes, and the host
// options that change them.
#include "keys/host_keys.hpp"

#include <gtest/gtest.h>

#include <string>

#include "keys/keyboard_loop.hpp"
#include "line/shared_state.hpp"
#include "options/host_options.hpp"
#include "options/session_options.hpp"
#include "platform/console.hpp"
#include "platform/fake/fake_backend.hpp"
#include "receive/capture_file.hpp"
#include "receive/receive_loop.hpp"
#include "tests/support/fake_com.hpp"
#include "tests/support/key_record.hpp"
#include "tests/support/temp_dir.hpp"

namespace {

// Leads the grey keys' records: 0xE0 with scan 0x48 is the grey Up, 0 with 0x48 the keypad's. The
// same value with scan 0 is an ordinary character, so neither field identifies a key alone.
constexpr UCHAR EXT = 0xE0;

// Runs host_key_bytes on a record made of a character and a scan code only, with no shift state.
// An empty result means the function gave no bytes of its own for the key.
std::string bytes_of(UCHAR ch, UCHAR scan, const HostKeyModes& modes) {
  KBDKEYINFO k{};
  k.chChar = ch;
  k.chScan = scan;
  UCHAR out[HOST_KEY_MAX];
  // The buffer starts uninitialised and carries no terminator; only the n bytes reported are read
  // into the string.
  const std::size_t n = host_key_bytes(k, modes, out);
  return std::string(reinterpret_cast<const char*>(out), n);
}

// Each row is tried in both modes. Only the cursor keys, Home and End change, from ESC [ to ESC O:
// Up goes from ESC [ A to ESC O A. The rows with empty strings check that paging, Alt and plain
// character keys yield nothing here.
TEST(HostKeys, EveryKeyInBothCursorKeyModes) {
  struct Case {
    const char* key;
    UCHAR ch, scan;
    const char* normal;
    const char* application;
  } cases[] = {
      {"Up", EXT, 0x48, "\x1b[A", "\x1bOA"},
      {"Down", EXT, 0x50, "\x1b[B", "\x1bOB"},
      {"Right", EXT, 0x4D, "\x1b[C", "\x1bOC"},
      {"Left", EXT, 0x4B, "\x1b[D", "\x1bOD"},
      {"keypad Up", 0, 0x48, "\x1b[A", "\x1bOA"},
      {"Home", EXT, 0x47, "\x1b[H", "\x1bOH"},
      {"End", EXT, 0x4F, "\x1b[F", "\x1bOF"},
      {"Ins", EXT, 0x52, "\x1b[2~", "\x1b[2~"},
      {"Del", EXT, 0x53, "\x1b[3~", "\x1b[3~"},
      {"F1", 0, 0x3B, "\x1bOP", "\x1bOP"},
      {"F2", 0, 0x3C, "\x1bOQ", "\x1bOQ"},
      {"F3", 0, 0x3D, "\x1bOR", "\x1bOR"},
      {"F4", 0, 0x3E, "\x1bOS", "\x1bOS"},
      {"F5", 0, 0x3F, "\x1b[15~", "\x1b[15~"},
      {"F6", 0, 0x40, "\x1b[17~", "\x1b[17~"},
      {"F7", 0, 0x41, "\x1b[18~", "\x1b[18~"},
      {"F8", 0, 0x42, "\x1b[19~", "\x1b[19~"},
      {"F9", 0, 0x43, "\x1b[20~", "\x1b[20~"},
      {"F10", 0, 0x44, "\x1b[21~", "\x1b[21~"},
      {"F11", 0, 0x85, "\x1b[23~", "\x1b[23~"},
      {"F12", 0, 0x86, "\x1b[24~", "\x1b[24~"},
      {"PgUp", EXT, 0x49, "", ""},
      {"PgDn", EXT, 0x51, "", ""},
      {"Ctrl-End", EXT, 0x75, "\x1b[1;5F", "\x1b[1;5F"},
      {"Shift-Tab", 0, 0x0F, "\x1b[Z", "\x1b[Z"},
      {"Alt-1", 0, 0x78, "", ""},
      {"Alt-X", 0, 0x2D, "", ""},
      {"letter", 'a', 0x1E, "", ""},
      {"Backspace", 0x08, 0x0E, "", ""},
  };
  for (const auto& c : cases) {
    // Fresh for each row, since the application flag set below would otherwise carry over into the
    // next row's normal case.
    HostKeyModes modes;
    EXPECT_EQ(bytes_of(c.ch, c.scan, modes), c.normal) << c.key;
    modes.application = true;
    EXPECT_EQ(bytes_of(c.ch, c.scan, modes), c.application) << c.key << " (application)";
  }
}

// Takes a whole record where bytes_of builds one, so that shift states and characters beyond one
// byte reach host_key_bytes too.
std::string record_bytes(const KBDKEYINFO& k, const HostKeyModes& modes) {
  UCHAR out[HOST_KEY_MAX];
  const std::size_t n = host_key_bytes(k, modes, out);
  return std::string(reinterpret_cast<const char*>(out), n);
}

constexpr USHORT SH = KBDSTF_LEFTSHIFT, AL = KBDSTF_ALT, CT = KBDSTF_CONTROL;

// Shift, Alt and Ctrl by the record's shift state or by the PC's own codes for
// modified keys; either cursor-key mode gives the same modified forms.
TEST(HostKeys, ModifiedKeysInXtermForms) {
  // The modifier number is 1 plus 1 for Shift, 2 for Alt and 4 for Ctrl: Alt-Shift gives 1+2+1 =
  // 4, all three give 8. Where the scan code already means Ctrl and the shift state says so too,
  // as in the decoded End row, Ctrl counts once: 8, not 12.
  struct Case {
    const char* key;
    KBDKEYINFO k;
    const char* sent;
  } cases[] = {
      {"Shift-Up", key_record(EXT, 0x48, SH), "\x1b[1;2A"},
      {"Alt-Down", key_record(EXT, 0x50, AL), "\x1b[1;3B"},
      {"Alt-Shift-Right", key_record(EXT, 0x4D, AL | SH), "\x1b[1;4C"},
      {"Ctrl-Left", key_record(EXT, 0x4B, CT), "\x1b[1;5D"},
      {"Ctrl-Left (PC code)", key_record(EXT, 0x73), "\x1b[1;5D"},
      {"Ctrl-Shift-Home", key_record(EXT, 0x47, CT | SH), "\x1b[1;6H"},
      {"Ctrl-Alt-End", key_record(EXT, 0x4F, CT | AL), "\x1b[1;7F"},
      {"Ctrl-Alt-Shift-End (decoded)", key_record(EXT, 0x75, CT | AL | SH), "\x1b[1;8F"},
      {"Ctrl-Home (PC code)", key_record(EXT, 0x77), "\x1b[1;5H"},
      {"Shift-Ins", key_record(EXT, 0x52, KBDSTF_RIGHTSHIFT), "\x1b[2;2~"},
      {"Ctrl-Del", key_record(EXT, 0x53, CT), "\x1b[3;5~"},
      {"Alt-Del (PC code)", key_record(0, 0xA3), "\x1b[3;3~"},
      {"Shift-PgUp", key_record(EXT, 0xC9, SH), "\x1b[5;2~"},
      {"Shift-PgUp (PC code)", key_record(EXT, 0xC9), "\x1b[5;2~"},
      {"Ctrl-PgDn", key_record(EXT, 0x51, CT), "\x1b[6;5~"},
      {"Ctrl-PgUp (PC code)", key_record(EXT, 0x84), "\x1b[5;5~"},
      {"Shift-F1", key_record(0, 0x3B, SH), "\x1b[1;2P"},
      {"Shift-F1 (PC code)", key_record(0, 0x54), "\x1b[1;2P"},
      {"Ctrl-F4 (PC code)", key_record(0, 0x61), "\x1b[1;5S"},
      {"Alt-F5 (PC code)", key_record(0, 0x6C), "\x1b[15;3~"},
      {"Alt-F10 (PC code)", key_record(0, 0x71), "\x1b[21;3~"},
      {"Ctrl-F12", key_record(0, 0x86, CT), "\x1b[24;5~"},
      {"Shift-F11 (PC code)", key_record(0, 0x87), "\x1b[23;2~"},
      {"Ctrl-Alt-Shift-F12", key_record(0, 0x86, CT | AL | SH), "\x1b[24;8~"},
      {"Shift-Tab", key_record(0, 0x0F, SH), "\x1b[Z"},
  };
  for (const auto& c : cases) {
    HostKeyModes modes;
    EXPECT_EQ(record_bytes(c.k, modes), c.sent) << c.key;
    // A modified cursor key keeps its ESC [ form here: Shift-Up must stay ESC [ 1;2A and not turn
    // into an ESC O sequence.
    modes.application = true;
    EXPECT_EQ(record_bytes(c.k, modes), c.sent) << c.key << " (application)";
  }
}

// The keypad's keys as the PC gives them with NumLock: their characters while the
// host keeps the numeric keypad, SS3 and a letter once it asks for application
// keypad mode. The same characters from the main keys stay characters.
TEST(HostKeys, KeypadInBothOfTheHostsModes) {
  // Most rows are told from the main keys by the keypad's scan code. The slash and Enter have 0xE0
  // as their scan code, with the character in its usual place, the reverse of a grey key's record.
  struct Case {
    const char* key;
    UCHAR ch, scan;
    const char* application;
  } cases[] = {
      {"0", '0', 0x52, "\x1bOp"},      {"1", '1', 0x4F, "\x1bOq"}, {"2", '2', 0x50, "\x1bOr"},
      {"3", '3', 0x51, "\x1bOs"},      {"4", '4', 0x4B, "\x1bOt"}, {"5", '5', 0x4C, "\x1bOu"},
      {"6", '6', 0x4D, "\x1bOv"},      {"7", '7', 0x47, "\x1bOw"}, {"8", '8', 0x48, "\x1bOx"},
      {"9", '9', 0x49, "\x1bOy"},      {".", '.', 0x53, "\x1bOn"}, {"+", '+', 0x4E, "\x1bOk"},
      {"-", '-', 0x4A, "\x1bOm"},      {"*", '*', 0x37, "\x1bOj"}, {"/", '/', 0xE0, "\x1bOo"},
      {"Enter", '\r', 0xE0, "\x1bOM"},
  };
  for (const auto& c : cases) {
    HostKeyModes modes;
    EXPECT_EQ(bytes_of(c.ch, c.scan, modes), "") << c.key;  // the character goes out
    modes.keypad = true;
    EXPECT_EQ(bytes_of(c.ch, c.scan, modes), c.application) << c.key;
  }
  // The three checks below guard the mode against catching too much. Grey PgDn has the same scan
  // code, 0x51, as the keypad's 3, so only its character 0xE0 keeps it from becoming ESC O s.
  HostKeyModes keypad;
  keypad.keypad = true;
  EXPECT_EQ(bytes_of('3', 0x04, keypad), "");   // the main keys' 3
  EXPECT_EQ(bytes_of('\r', 0x1C, keypad), "");  // the main Enter
  EXPECT_EQ(bytes_of(EXT, 0x51, keypad), "");   // grey PgDn: the receive command
}

// Under the command prefix the Alt keys are Meta and PgUp/PgDn are the host's.
TEST(HostKeys, PrefixGivesAltAndPagingToTheHost) {
  // The literals for Alt-b and Alt-B are split after the escape because b is a hex digit and would
  // be read as part of it; x and the full stop are not, so those rows need no split.
  struct Case {
    const char* key;
    KBDKEYINFO k;
    const char* plain;
    const char* prefixed;
  } cases[] = {
      {"Alt-b", key_record(0, 0x30, AL, 'b'), "",
       "\x1b"
       "b"},
      {"Alt-B", key_record(0, 0x30, AL, 'B'), "",
       "\x1b"
       "B"},
      {"Alt-.", key_record(0, 0x34, AL, '.'), "", "\x1b."},
      {"Alt-x", key_record(0, 0x2D, AL, 'x'), "", "\x1bx"},
      {"Alt-Enter", key_record(0, 0x1C, AL, '\r'), "", "\x1b\r"},
      {"Alt-Backspace", key_record(0, 0x0E, AL, 0x7F), "", "\x1b\x7f"},  // --backspace=del
      {"PgUp", key_record(EXT, 0x49), "", "\x1b[5~"},
      {"PgDn", key_record(EXT, 0x51), "", "\x1b[6~"},
      {"keypad PgDn", key_record(0, 0x51), "", "\x1b[6~"},
      {"Alt-Up stays a modified key", key_record(EXT, 0x48, AL), "\x1b[1;3A", "\x1b[1;3A"},
      {"Alt-X without its character", key_record(0, 0x2D), "", ""},
  };
  for (const auto& c : cases) {
    HostKeyModes modes;
    // On for every row, so that Alt-Backspace is also tried without the prefix: it shares scan
    // code 0x0E with Backspace, yet must give nothing rather than a bare DEL.
    modes.backspace_del = true;
    EXPECT_EQ(record_bytes(c.k, modes), c.plain) << c.key;
    // The same record again with only the prefix added, so a difference between the two results
    // comes from the prefix alone.
    modes.prefix = true;
    EXPECT_EQ(record_bytes(c.k, modes), c.prefixed) << c.key << " (prefix)";
  }
}

// The last argument of key_record is the character's Unicode number. U+20AC needs three bytes,
// U+1F600 four and U+00DF two: 0xDF splits into 00011 and 011111, giving C3 9F. Without the UTF-8
// mode such a character yields nothing.
TEST(HostKeys, CharactersOutsideCodePage437GoOutAsUtf8) {
  HostKeyModes utf8;
  utf8.utf8 = true;
  EXPECT_EQ(record_bytes(key_record(0, 0, 0, 0x20AC), utf8), "\xe2\x82\xac");
  EXPECT_EQ(record_bytes(key_record(0, 0, 0, 0x1F600), utf8), "\xf0\x9f\x98\x80");
  EXPECT_EQ(record_bytes(key_record(0xE1, 0, 0, 0xDF), utf8), "\xc3\x9f");  // the character typed
  EXPECT_EQ(record_bytes(key_record(0, 0, 0, 0x20AC), HostKeyModes{}), "");
}

// Backspace and Ctrl-H both carry character 0x08, so the scan code decides: 0x0E becomes DEL, 0x23
// does not. The UTF-8 half goes through code page 437: 0x82 is U+00E9, sent as C3 A9.
TEST(HostKeys, BackspaceAsDelAndCharactersAsUtf8) {
  HostKeyModes del;
  del.backspace_del = true;
  EXPECT_EQ(bytes_of(0x08, 0x0E, del), "\x7f");
  EXPECT_EQ(bytes_of(0x08, 0x23, del), "");  // Ctrl-H stays BS
  HostKeyModes utf8;
  utf8.utf8 = true;
  EXPECT_EQ(bytes_of(0x82, 0, utf8), "\xc3\xa9");      // e acute
  EXPECT_EQ(bytes_of(0xC4, 0, utf8), "\xe2\x94\x80");  // box line
  // Equal to EXT, but the zero scan code makes it a character.
  EXPECT_EQ(bytes_of(0xE0, 0, utf8), "\xce\xb1");      // alpha, not an extended key
  EXPECT_EQ(bytes_of('a', 0x1E, utf8), "");            // ASCII is sent as it is
  EXPECT_EQ(bytes_of(0x82, 0, HostKeyModes{}), "");    // without the option: one byte
}

TEST(HostOptions, RecognisedOptionsAreTakenOthersLeft) {
  struct Case {
    const char* arg;
    bool taken, utf8, del;
  } cases[] = {
      {"--utf8", true, true, false},          {"--backspace=del", true, false, true},
      {"--backspace=bs", true, false, false}, {"--backspace=tab", false, false, false},
      {"--UTF8", false, false, false},        {"COM1:9600,N,8,1", false, false, false},
  };
  for (const auto& c : cases) {
    session_options.utf8 = false;
    // Preset to true for the bs row only, so that the false expected there proves the option
    // clears the flag; the other rows start from false and show whether it gets set.
    session_options.backspace_del = c.arg == std::string("--backspace=bs");
    EXPECT_EQ(take_host_option(c.arg), c.taken) << c.arg;
    EXPECT_EQ(session_options.utf8, c.utf8) << c.arg;
    EXPECT_EQ(session_options.backspace_del, c.del) << c.arg;
  }
  // The options are shared by the whole process; later tests must not inherit the last row's
  // state.
  session_options.utf8 = session_options.backspace_del = false;
}

TEST(HostOptions, EnvironmentSetsUtf8AndTheOptionsAreApplied) {
  FakePlatform p;
  session_options.utf8 = false;
  // NOLINTBEGIN(concurrency-mt-unsafe): no other thread runs while the test sets it
  ::setenv("LARKPIN_UTF8", "1", 1);
  take_host_environment();
  EXPECT_TRUE(session_options.utf8);
  ::setenv("LARKPIN_UTF8", "0", 1);
  // The option is still on from the first call, so the check below shows that "0" turns it off
  // rather than leaving it alone.
  take_host_environment();
  EXPECT_FALSE(session_options.utf8);
  ::unsetenv("LARKPIN_UTF8");
  // NOLINTEND(concurrency-mt-unsafe)
  session_options.utf8 = true;
  // Carries the option over to the screen: the two bytes C3 A9 then fill one cell, which holds the
  // character as its code page 437 byte, 0x82.
  apply_host_options();
  console_tty("\xc3\xa9");
  EXPECT_EQ(screen_char(0, 0), 0x82);
  // Cleared and applied again, so that neither the option nor the screen is left in UTF-8.
  session_options.utf8 = false;
  apply_host_options();
}

TEST(HostOptions, WithUtf8TheCaptureKeepsTheBytesReceived) {
  FakePlatform p;
  TempDir dir;
  FakePort& port = open_fake_com1(p.fake);
  ASSERT_FALSE(open_capture(dir.path("cap.log").c_str()));
  screen_set_utf8(true);
  const std::string first = "caf\xc3", second = "\xa9 \xff\r\n";  // split, and one invalid
  port.send(first);
  // One receive after each send, so that C3 and A9 arrive in separate reads and the decoder has to
  // keep the unfinished character between them.
  com_receive_once();
  port.send(second);
  com_receive_once();
  screen_set_utf8(false);
  // Closed before the file is read back, so that buffered bytes are in it.
  capture_state.file.close();
  capture_state.on = false;
  (void)port_close(com_handle);
  // The file holds all nine bytes as sent, while the screen shows six cells: C3 A9 has become one,
  // and the invalid FF is kept as a character of its own.
  EXPECT_EQ(dir.read("cap.log"), first + second);
  EXPECT_EQ(screen_row_text(0).substr(0, 6), "caf\x82 \xff");
}

// Through the key table: the screen's mode chooses the sequence, one write each.
TEST(HostKeys, KeyTableSendsEachSequenceInOneWrite) {
  FakePlatform p;
  FakePort& port = p.fake.add_port("COM1");
  ASSERT_FALSE(open_port_as("COM1", &com_handle));
  // The key table's state is shared too, so it is reset in case an earlier test left something in
  // it.
  command_keys = {};
  KBDKEYINFO up{};
  up.chChar = EXT;
  up.chScan = 0x48;
  handle_key(up);
  // The host's request for application cursor keys, written to the screen; the same key record
  // must then give the other sequence.
  console_tty("\x1b[?1h");
  handle_key(up);
  // An assertion, because the lines below index the vector. Two keys must make exactly two writes;
  // sent byte by byte they would make six.
  ASSERT_EQ(port.writes.size(), 2u);
  EXPECT_EQ(port.writes[0].bytes, "\x1b[A");
  EXPECT_EQ(port.writes[1].bytes, "\x1bOA");
  (void)port_close(com_handle);
}

}  // namespace
