// The bytes that keys send to the host, in both cursor-key modes, and the host
// options that change them.
#include "core/host_keys.hpp"

#include <gtest/gtest.h>

#include <string>

#include "core/host_options.hpp"
#include "core/keyboard_loop.hpp"
#include "core/receive_loop.hpp"
#include "core/shared_state.hpp"
#include "platform/dos_port.hpp"
#include "platform/fake/fake_backend.hpp"
#include "platform/vio.hpp"
#include "tests/support/fake_com.hpp"
#include "tests/support/temp_dir.hpp"

namespace {

// Checks key output at three depths. The first tests hand host_key_bytes a key record and a set of
// modes made for the case; the next go through the option functions, which keep their result in
// the process-wide flags host_utf8 and host_backspace_del until apply_host_options passes it on;
// the last ones run the receive and key paths on a fake COM1. Because flags, handles and the
// screen's mode are shared by the tests, those that change the flags or the UTF-8 mode put them
// back before they end.
constexpr UCHAR EXT = 0xE0;

// An empty string means that host_key_bytes has no sequence for the key. The length comes from its
// result, since nothing ends the buffer with a zero.
std::string bytes_of(UCHAR ch, UCHAR scan, const HostKeyModes& modes) {
  KBDKEYINFO k{};
  k.chChar = ch;
  k.chScan = scan;
  UCHAR out[HOST_KEY_MAX];
  const std::size_t n = host_key_bytes(k, modes, out);
  return std::string(reinterpret_cast<const char*>(out), n);
}

TEST(HostKeys, EveryKeyInBothCursorKeyModes) {
  struct Case {
    const char* key;
    // The same scan code comes with ch 0 from the keypad and with EXT from the cursor block; both
    // forms of Up must give one sequence.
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
      {"Ctrl-End", EXT, 0x75, "", ""},
      {"Alt-1", 0, 0x78, "", ""},
      {"Alt-X", 0, 0x2D, "", ""},
      {"letter", 'a', 0x1E, "", ""},
      {"Backspace", 0x08, 0x0E, "", ""},
  };
  for (const auto& c : cases) {
    // Made afresh for each row, or the application mode set below would carry over into the next
    // key's normal check.
    HostKeyModes modes;
    EXPECT_EQ(bytes_of(c.ch, c.scan, modes), c.normal) << c.key;
    modes.application = true;
    EXPECT_EQ(bytes_of(c.ch, c.scan, modes), c.application) << c.key << " (application)";
  }
}

TEST(HostKeys, BackspaceAsDelAndCharactersAsUtf8) {
  HostKeyModes del;
  del.backspace_del = true;
  // Backspace and Ctrl-H both carry the character 0x08, so the scan code has to tell them apart:
  // 0x0E is changed to DEL, 0x23 is not.
  EXPECT_EQ(bytes_of(0x08, 0x0E, del), "\x7f");
  EXPECT_EQ(bytes_of(0x08, 0x23, del), "");  // Ctrl-H stays BS
  HostKeyModes utf8;
  utf8.utf8 = true;
  EXPECT_EQ(bytes_of(0x82, 0, utf8), "\xc3\xa9");      // e acute
  EXPECT_EQ(bytes_of(0xC4, 0, utf8), "\xe2\x94\x80");  // box line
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
    host_utf8 = false;
    // Starts as true for --backspace=bs, so that the expected false proves the option clears the
    // flag and does not merely leave it alone.
    host_backspace_del = c.arg == std::string("--backspace=bs");
    EXPECT_EQ(take_host_option(c.arg), c.taken) << c.arg;
    EXPECT_EQ(host_utf8, c.utf8) << c.arg;
    EXPECT_EQ(host_backspace_del, c.del) << c.arg;
  }
  host_utf8 = host_backspace_del = false;
}

TEST(HostOptions, EnvironmentSetsUtf8AndTheOptionsAreApplied) {
  FakePlatform p;
  host_utf8 = false;
  ::setenv("LARKPIN_UTF8", "1", 1);
  take_host_environment();
  EXPECT_TRUE(host_utf8);
  ::setenv("LARKPIN_UTF8", "0", 1);
  take_host_environment();
  EXPECT_FALSE(host_utf8);
  ::unsetenv("LARKPIN_UTF8");
  host_utf8 = true;
  apply_host_options();
  // Two bytes must fill one cell: C3 A9 is U+00E9, which code page 437 holds at 0x82. Bytes taken
  // singly would put 0xC3 there.
  VioWrtTTY("\xc3\xa9", 2, 0);
  EXPECT_EQ(screen_char(0, 0), 0x82);
  host_utf8 = false;
  apply_host_options();
}

TEST(HostOptions, WithUtf8TheCaptureKeepsTheBytesReceived) {
  FakePlatform p;
  TempDir dir;
  FakePort& port = open_fake_com1(p.fake);
  USHORT action;
  ASSERT_EQ(DosOpen(dir.path("cap.log").c_str(), &capture_handle, &action, 0, 0, 0x11, 0x22, 0), 0);
  capture_on = 1;
  screen_set_utf8(true);
  // C3 ends the first batch and A9 opens the second, so the decoder must keep the lead byte
  // between two com_receive_once calls. FF cannot occur in UTF-8 and is shown as its own cell,
  // while the capture gets the bytes as they came.
  const std::string first = "caf\xc3", second = "\xa9 \xff\r\n";  // split, and one invalid
  port.send(first);
  com_receive_once();
  port.send(second);
  com_receive_once();
  screen_set_utf8(false);
  DosClose(capture_handle);
  capture_on = 0;
  DosClose(com_handle);
  EXPECT_EQ(dir.read("cap.log"), first + second);
  EXPECT_EQ(screen_row_text(0).substr(0, 6), "caf\x82 \xff");
}

// Through the key table: the screen's mode chooses the sequence, one write each.
TEST(HostKeys, KeyTableSendsEachSequenceInOneWrite) {
  FakePlatform p;
  FakePort& port = p.fake.add_port("COM1");
  USHORT action;
  ASSERT_EQ(DosOpen("COM1", &com_handle, &action, 0, 0, OPEN_ACTION_OPEN_IF_EXISTS,
                    OPEN_ACCESS_READWRITE | OPEN_SHARE_DENYREADWRITE, 0),
            0);
  command_keys = {};
  KBDKEYINFO up{};
  up.chChar = EXT;
  up.chScan = 0x48;
  handle_key(up);
  // The host's own switch to application cursor keys, written to the screen as received text would
  // be; handle_key must pick the mode up from there.
  VioWrtTTY("\x1b[?1h", 5, 0);
  handle_key(up);
  ASSERT_EQ(port.writes.size(), 2u);
  EXPECT_EQ(port.writes[0].bytes, "\x1b[A");
  EXPECT_EQ(port.writes[1].bytes, "\x1bOA");
  DosClose(com_handle);
}

}  // namespace
