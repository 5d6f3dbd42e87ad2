// The line set-up, the receive thread's rounds and the keyboard thread's key
// table, on the fake platform.
#include <gtest/gtest.h>

#include <cstring>
#include <filesystem>
#include <string>
#include <vector>

#include "keys/command_prefix.hpp"
#include "keys/keyboard_loop.hpp"
#include "line/key_sender.hpp"
#include "line/line_setup.hpp"
#include "line/shared_state.hpp"
#include "modem/modem_params.hpp"
#include "options/host_options.hpp"
#include "options/session_options.hpp"
#include "platform/console.hpp"
#include "platform/fake/fake_backend.hpp"
#include "platform/testing/child_process.hpp"
#include "receive/capture_file.hpp"
#include "receive/host_reply.hpp"
#include "receive/receive_loop.hpp"
#include "tests/support/fake_com.hpp"
#include "tests/support/key_record.hpp"
#include "tests/support/temp_dir.hpp"
#include "ui/window.hpp"

namespace {

// Runs the terminal's working parts against one fake COM1: setup_line() puts its requests to the
// port, com_receive_once() moves received bytes to the screen and the capture, and handle_key()
// sends a key to the host or starts a command. Time is the fake clock p_.fake.now, so waits of
// seconds can be measured without being sat through. Much of the state is global, such as
// com_handle, capture_state, command_keys and the two semaphores; SetUp resets part of it, and
// tests set or restore the rest themselves. Tests that receive call setup_line() first.
class Terminal : public ::testing::Test {
 protected:
  void SetUp() override {
    port_ = &p_.fake.add_port("COM1");
    ASSERT_FALSE(open_port_as("COM1", &com_handle));
    capture_state.on = false;
    // Empties the command table, so handlers set by an earlier test cannot run in this one.
    command_keys = {};
    reset_params();
  }
  void TearDown() override {
    (void)port_close(com_handle);
    // The capture is global and outlives the fixture: left open and on, it would record the next
    // test's bytes into this test's file.
    capture_state.file.close();
    capture_state.on = false;
  }
  // Reduces the port's log to the kinds of request, so that their order and number are checked in
  // one comparison; the values are checked one by one from requests.
  std::vector<FakePort::Ask> asks() const {
    std::vector<FakePort::Ask> a;
    for (const auto& r : port_->requests) a.push_back(r.ask);
    return a;
  }
  // As a member it is built before SetUp and destroyed after TearDown, so the port is opened and
  // closed while the fake platform exists.
  FakePlatform p_;
  FakePort* port_ = nullptr;
  TempDir dir_;
};

TEST_F(Terminal, LineSetupSendsItsFourRequestsInOrder) {
  struct Case {
    USHORT rate;
    char parity;
    SHORT data, stop;
    LineFormat format;
  } cases[] = {{2400, 'E', 7, 2, {7, Parity::EVEN, StopBits::TWO}},
               {9600, 'N', 8, 1, {8, Parity::NONE, StopBits::ONE}},
               {300, 'M', 5, 1, {5, Parity::MARK, StopBits::ONE}},
               {19200, 'S', 6, 2, {6, Parity::SPACE, StopBits::TWO}},
               {1200, 'O', 8, 1, {8, Parity::ODD, StopBits::ONE}}};
  using Ask = FakePort::Ask;
  for (const auto& c : cases) {
    // The fake port goes on adding to its log, so it is emptied before each case; otherwise the
    // indexes below would point at the first case's requests.
    port_->requests.clear();
    ASSERT_EQ(setup_line(c.rate, c.parity, c.data, c.stop), 0);
    ASSERT_EQ(asks(), (std::vector<Ask>{Ask::RATE, Ask::FORMAT, Ask::OUTPUTS, Ask::FLOW}));
    EXPECT_EQ(port_->requests[0].rate, c.rate);
    EXPECT_EQ(port_->requests[1].format, c.format);
    EXPECT_EQ(port_->requests[2].outputs, DTR_AND_RTS);
    EXPECT_EQ(port_->requests[3].flow, Flow::NONE);
    // The timing is no request to the device and so is not among the four above; it is read back
    // from the handle.
    EXPECT_EQ(port_timing(com_handle).value, TERMINAL_TIMING);
  }
  EXPECT_EQ(p_.fake.printed, "");
}

TEST_F(Terminal, LineSetupStopsAtTheFirstFailureWithItsMessage) {
  struct Case {
    FakePort::Ask ask;
    std::size_t requests;
    const char* out;
    const char* err;
  } cases[] = {
      {FakePort::Ask::RATE, 1, "",
       "\nBitrate error\nCOM1: the device does not take 9600 bit/s (Invalid argument)"},
      {FakePort::Ask::FORMAT, 2, "Line characteristics error\nCOM1: Invalid argument\n", ""},
      {FakePort::Ask::OUTPUTS, 3, "Modem control error\n", ""},
      {FakePort::Ask::FLOW, 4, "Device control block error\n", ""}};
  for (const auto& c : cases) {
    port_->requests.clear();
    // The refused request is itself logged, so the expected count is its place in the order: a
    // refused FORMAT gives 2, and OUTPUTS and FLOW are not tried.
    port_->fail_ask = c.ask;
    p_.fake.out.clear();
    p_.fake.err.clear();
    EXPECT_EQ(setup_line(9600, 'N', 8, 1), 1);
    EXPECT_EQ(port_->requests.size(), c.requests);
    EXPECT_EQ(p_.fake.out, c.out);
    EXPECT_EQ(p_.fake.err, c.err);
  }
}

// These rates do not fit in 16 bits: cut to a USHORT, 115200 would reach the device as 49664. The
// refused 115201 stops the set-up after its first request.
TEST_F(Terminal, WideRatesReachTheDeviceWholeAndARefusedOneSaysWhy) {
  struct Case {
    ULONG rate;
    USHORT result;
    std::size_t requests;
    const char* err;
  } cases[] = {
      {115200, 0, 4, ""},
      {1000000, 0, 4, ""},
      {4000000, 0, 4, ""},
      {115201, 1, 1,
       "\nBitrate error\nCOM1: the device does not take 115201 bit/s (Invalid argument)"},
  };
  for (const auto& c : cases) {
    port_->requests.clear();
    p_.fake.err.clear();
    EXPECT_EQ(setup_line(c.rate, 'N', 8, 1), c.result) << c.rate;
    ASSERT_EQ(port_->requests.size(), c.requests) << c.rate;
    EXPECT_EQ(port_->requests[0].ask, FakePort::Ask::RATE);
    EXPECT_EQ(port_->requests[0].rate, c.rate);
    EXPECT_EQ(p_.fake.err, c.err);
  }
}

TEST_F(Terminal, WithTheTerminalBlockASilentLineReadsEmptyAfterASecond) {
  ASSERT_EQ(setup_line(9600, 'N', 8, 1), 0);
  const auto start = p_.fake.now;
  const auto reads = port_->reads;
  EXPECT_EQ(com_receive_once(), 0u);
  EXPECT_NEAR(static_cast<double>(p_.fake.now - start), 1000, 20);
  // The second passed without a read under the port lock: a command key takes
  // the lock at once on an idle line.
  EXPECT_EQ(port_->reads, reads);
  // The bytes come 300 ms into the wait, well inside the second, so a round that slept its full
  // time would show 1000 below instead of 300.
  port_->send_at(p_.fake.now + 300, "ab");
  const auto before = p_.fake.now;
  EXPECT_EQ(com_receive_once(), 2u);  // returns as soon as something came
  EXPECT_EQ(p_.fake.now - before, 300u);
}

TEST_F(Terminal, ACaptureThatCannotBeWrittenStopsWithTheReasonAndTheTerminalGoesOn) {
  ASSERT_EQ(setup_line(9600, 'N', 8, 1), 0);
  dir_.write("cap.log", "earlier\n");
  const std::string first(500, 'a'), second(500, 'b'), third = "still shown";
  // The file may grow to 700 bytes: the second batch fills it, as a full disk would.
  const std::string report = run_with_file_size_limit(700, [&] {
    if (open_capture(dir_.path("cap.log").c_str())) return std::string("no capture");
    for (const std::string& batch : {first, second, third}) {
      port_->send(batch);
      com_receive_once();
    }
    bool shown = false;
    // Every row is searched, because the row depends on how the thousand letters before it
    // wrapped.
    for (int row = 0; row < 25; ++row)
      shown = shown || screen_row_text(row).find(third) != std::string::npos;
    return p_.fake.out + "|capture_state.on " + std::to_string(capture_state.on) + "|" +
           (shown ? "third batch shown" : "third batch missing");
  });
  EXPECT_EQ(
      report,
      "\r\nCapture write error: File too large; capture stopped\r\n|capture_state.on 0|third batch "
      "shown");
  // Of the 700 bytes allowed, 8 hold the earlier text and 500 the first batch, so 192 bytes of the
  // second still get in. What fitted is kept, and the third batch is not written.
  EXPECT_EQ(dir_.read("cap.log"), "earlier\n" + first + second.substr(0, 700 - 8 - 500));
}

// /dev/full can be opened but fails each write with "no space". The second batch finds the capture
// already off, so the message is expected once, while both batches still count as received.
TEST_F(Terminal, ACaptureOnADeviceTakesWhatComesOrStopsWithItsLine) {
  ASSERT_EQ(setup_line(9600, 'N', 8, 1), 0);
  const struct {
    const char* device;
    const char* shown;
    bool capture_on_after;
  } cases[] = {
      {"/dev/null", "", true},
      {"/dev/full", "\r\nCapture write error: No space left on device; capture stopped\r\n", false},
  };
  for (const auto& c : cases) {
    p_.fake.out.clear();
    ASSERT_FALSE(open_capture(c.device)) << c.device;
    for (const char* batch : {"one", "two"}) {
      port_->send(batch);
      EXPECT_EQ(com_receive_once(), 3u) << c.device;
    }
    EXPECT_EQ(p_.fake.out, c.shown) << c.device;
    EXPECT_EQ(capture_state.on, c.capture_on_after) << c.device;
    capture_state.file.close();
    capture_state.on = false;
  }
}

TEST_F(Terminal, ACaptureCutByAnotherProgramGoesOnFromItsNewEnd) {
  ASSERT_EQ(setup_line(9600, 'N', 8, 1), 0);
  dir_.write("cap.log", "earlier\n");
  ASSERT_FALSE(open_capture(dir_.path("cap.log").c_str()));  // each write at the end as it is then
  port_->send("before the cut\r\n");
  com_receive_once();
  // The file held 24 bytes by now: 8 from before and 16 received. A writer that kept its own
  // position would go on at 24 and leave that many NUL bytes in front.
  std::filesystem::resize_file(dir_.path("cap.log"), 0);  // ": > cap.log"
  port_->send("after it");
  com_receive_once();
  EXPECT_EQ(dir_.read("cap.log"), "after it");  // no hole of NUL bytes before it
}

TEST_F(Terminal, ReceivedBytesReachScreenAndCaptureUnchangedInBatches) {
  ASSERT_EQ(setup_line(9600, 'N', 8, 1), 0);
  ASSERT_FALSE(open_capture(dir_.path("cap.log").c_str()));
  // Starts with 27 bytes that clear the screen, set colours and use tab, bell and backspace; pairs
  // of a letter and a backspace then bring it to 5001.
  std::string burst = "\x1b[2J\x1b[1;31mred\x1b[0m\r\n\tTab\x07\b!";
  // Letters written over one cell, so the screen keeps its first row.
  while (burst.size() < 5000)
    burst += std::string(1, static_cast<char>('a' + burst.size() % 26)) + "\b";
  port_->send(burst);
  // A round goes on while full pieces of 512 find more waiting, up to eight.
  std::vector<std::size_t> batches;
  while (port_->pending() > 0) batches.push_back(com_receive_once());
  // Eight pieces of 512 make 4096 and end the first round with 905 bytes still waiting. The second
  // round takes 512 and then 393, a short piece, which ends it.
  EXPECT_EQ(batches, (std::vector<std::size_t>{4096, burst.size() - 4096}));
  capture_state.file.close();
  capture_state.on = false;
  // The capture holds the raw stream, escape sequences included, while the screen shows their
  // effect.
  EXPECT_EQ(dir_.read("cap.log"), burst);
  EXPECT_EQ(screen_row_text(0).substr(0, 3), "red");
  // ESC[1;31m is bold red: colour 4 plus the intensity bit 8 gives 0x0C.
  EXPECT_EQ(screen_attr(0, 0), 0x0C);
  EXPECT_EQ(p_.fake.bells, 1);
}

TEST_F(Terminal, AVanishedPortIsReadAtMostOncePerSecond) {
  ASSERT_EQ(setup_line(9600, 'N', 8, 1), 0);
  port_->gone = true;
  const auto start = p_.fake.now;
  // A read from a port that is gone need not wait for data, so without a pause of its own the loop
  // would spin. Five rounds must take at least five seconds of fake time.
  for (int i = 0; i < 5; ++i) EXPECT_EQ(com_receive_once(), 0u);
  EXPECT_GE(p_.fake.now - start, 5000u);
  EXPECT_FALSE(port_sem.is_locked());  // the lock is free between rounds
}

// --- the key table ---

struct Calls {
  // Each handler adds a word and a space, so one key that started two commands would show as two
  // words.
  std::string log;
};
// Stands outside the tests because the handlers are lambdas without captures and can reach only
// what is not local.
Calls calls;

TEST_F(Terminal, KeyTableSendsPlainKeysAndStartsCommands) {
  command_keys.dial = [] { calls.log += "dial "; };
  command_keys.receive = [] { calls.log += "receive "; };
  command_keys.send = [] { calls.log += "send "; };
  command_keys.upload = [](char m) { calls.log += std::string("upload-") + m + " "; };
  command_keys.settings = [] { calls.log += "settings "; };
  // When ch is 0 or 0xE0 and a scan code is present, the scan code decides: {0, 0x1E} starts an
  // upload, while {'a', 0x1E} just sends the letter. With scan 0 the ch is the byte itself, so
  // {0xE0, 0} sends 0xE0.
  struct Case {
    UCHAR ch, scan;
    const char* sent;
    const char* started;
  } cases[] = {
      {'a', 0x1E, "a", ""},
      {0, 0x20, "", "dial "},
      {0, 0x1E, "", "upload-a "},
      {0, 0x21, "", "upload-f "},
      {0, 0x1F, "", "settings "},
      {0, 0x51, "", "receive "},
      {0xE0, 0x51, "", "receive "},
      {0, 0x49, "", "send "},
      {0xE0, 0x49, "", "send "},  // PgUp is the send command
      {0, 0x3B, "\x1bOP", ""},    // F1 and the cursor block: their host sequences
      {0xE0, 0x48, "\x1b[A", ""},
      {0xE0, 0x47, "\x1b[H", ""},
      {0xE0, 0x77, "\x1b[1;5H", ""},  // Ctrl-Home: xterm's modified form
      {0, 0x0F, "\x1b[Z", ""},        // Shift-Tab
      {0, 0x76, "\x1b[6;5~", ""},     // Ctrl-PgDn is not the receive command
      {0, 0x10, "", ""},              // Alt-Q: no command, nothing to the host
      {0xE0, 0x20, "", ""},           // Alt-letters answer only to 0
      {0, 0, "\0", ""},
      {0xE0, 0, "\xE0", ""},
      {3, 0x2E, "\x03", ""},
      {0x82, 0, "\x82", ""},
  };
  for (const auto& c : cases) {
    calls.log.clear();
    port_->written.clear();
    KBDKEYINFO k{};
    k.chChar = c.ch;
    k.chScan = c.scan;
    handle_key(k);
    // The row with ch and scan both 0 must send one NUL byte. strlen would count none there, so
    // its length is given as 1.
    EXPECT_EQ(port_->written,
              std::string(c.sent, c.ch == 0 && c.scan == 0 ? 1 : std::strlen(c.sent)))
        << std::hex << int(c.ch) << " " << int(c.scan);
    EXPECT_EQ(calls.log, c.started) << std::hex << int(c.ch) << " " << int(c.scan);
  }
}

TEST_F(Terminal, KeypadAndCharactersThroughTheKeyTable) {
  command_keys.receive = [] { calls.log += "receive "; };
  struct Case {
    const char* name;
    const char* host;  // what the host sent first
    KBDKEYINFO key;
    bool utf8;
    const char* sent;
    const char* started;
  } cases[] = {
      {"keypad 3 numeric", "\x1b>", key_record('3', 0x51), false, "3", ""},
      {"keypad 3 application", "\x1b=", key_record('3', 0x51), false, "\x1bOs", ""},
      {"keypad Enter numeric", "\x1b>", key_record('\r', 0xE0), false, "\r", ""},
      {"keypad Enter application", "\x1b=", key_record('\r', 0xE0), false, "\x1bOM", ""},
      {"keypad PgDn application", "\x1b=", key_record(0, 0x51), false, "", "receive "},
      {"left again by ESC >", "\x1b=\x1b>", key_record('+', 0x4E), false, "+", ""},
      {"reset leaves it",
       "\x1b=\x1b"
       "c",
       key_record('-', 0x4A), false, "-", ""},
      {"euro with --utf8", "", key_record(0, 0, 0, 0x20AC), true, "\xe2\x82\xac", ""},
      {"euro without: nothing", "", key_record(0, 0, 0, 0x20AC), false, "", ""},
      {"alpha typed: its code page 437 byte", "", key_record(0xE0, 0, 0, 0x3B1), false, "\xE0", ""},
      {"alpha with --utf8", "", key_record(0xE0, 0, 0, 0x3B1), true, "\xce\xb1", ""},
      {"Ctrl-@ still NUL", "", key_record(0, 0), false, "", ""},  // its one byte: 0
      {"Shift-PgDn is PgDn", "", key_record(0xE0, 0x51, KBDSTF_LEFTSHIFT), false, "", "receive "},
      {"Ctrl-Shift-PgDn to the host", "", key_record(0xE0, 0x51, KBDSTF_LEFTSHIFT | KBDSTF_CONTROL),
       false, "\x1b[6;6~", ""},
      {"Ctrl-Shift-PgUp to the host", "", key_record(0xE0, 0xC9, KBDSTF_LEFTSHIFT | KBDSTF_CONTROL),
       false, "\x1b[5;6~", ""},
  };
  for (const auto& c : cases) {
    calls.log.clear();
    // The keypad mode lasts from case to case, so each keypad row first sends the sequence that
    // sets its own: ESC = for application, ESC > for numeric.
    console_tty(c.host);
    port_->written.clear();
    session_options.utf8 = c.utf8;
    handle_key(c.key);
    session_options.utf8 = false;
    // Ctrl-@ and the euro both have ch and scan 0; only the Unicode field tells them apart. Ctrl-@
    // sends a NUL, which the table's C string cannot hold, so it is put in here.
    const std::string sent = c.key.chChar == 0 && c.key.chScan == 0 && c.key.chUnicode == 0
                                 ? std::string(1, '\0')
                                 : std::string(c.sent);
    EXPECT_EQ(port_->written, sent) << c.name;
    EXPECT_EQ(calls.log, c.started) << c.name;
  }
}

// With --command-key=C-a no key is a command by itself; the prefix and a letter
// (or the command's own key) is.
TEST_F(Terminal, CommandPrefixStartsEveryCommandByItsLetter) {
  // P saves the settings under a bare file name, so the test works inside its temporary directory.
  dir_.enter();
  command_keys.dial = [] { calls.log += "dial "; };
  command_keys.receive = [] { calls.log += "receive "; };
  command_keys.send = [] { calls.log += "send "; };
  command_keys.upload = [](char m) { calls.log += std::string("upload-") + m + " "; };
  command_keys.settings = [] { calls.log += "settings "; };
  ASSERT_TRUE(take_command_key_option("C-a"));
  const KBDKEYINFO prefix = key_record(0x01, 0x1E);
  struct Case {
    const char* name;
    KBDKEYINFO key;
    const char* started;
  } cases[] = {
      {"D", key_record('d', 0x20), "dial "},
      {"Ctrl-D", key_record(0x04, 0x20), "dial "},
      {"A", key_record('a', 0x1E), "upload-a "},
      {"F", key_record('F', 0x21), "upload-f "},
      {"S", key_record('s', 0x1F), "settings "},
      {"R", key_record('r', 0x13), "receive "},
      {"PgDn", key_record(0xE0, 0x51), "receive "},
      {"U", key_record('u', 0x16), "send "},
      {"PgUp", key_record(0xE0, 0x49), "send "},
      {"Alt-D", key_record(0, 0x20, KBDSTF_ALT, 'd'), "dial "},
      {"unknown letter", key_record('q', 0x10), ""},
  };
  for (const auto& c : cases) {
    calls.log.clear();
    port_->written.clear();
    // The prefix covers just the next key, so it is pressed again for each case. Neither key may
    // reach the host, not even when the letter is unknown.
    handle_key(prefix);
    handle_key(c.key);
    EXPECT_EQ(calls.log, c.started) << c.name;
    EXPECT_EQ(port_->written, "") << c.name;
  }
  // P saves the settings; the prefix twice sends it; X asks to exit.
  handle_key(prefix);
  handle_key(key_record('p', 0x19));
  EXPECT_EQ(dir_.read(PARAM_FILE_NAME).size(), 492u);
  handle_key(prefix);
  handle_key(prefix);
  EXPECT_EQ(port_->written, "\x01");
  // A set exit_sem means the session goes on; a confirmed exit clears it. Enter is queued
  // beforehand because the prompt reads its keys inside handle_key().
  exit_sem.set();
  p_.fake.type_key(13, 0x1C);
  handle_key(prefix);
  handle_key(key_record('x', 0x2D));
  EXPECT_FALSE(exit_sem.is_set());
  // H opens the help, which names the prefix; any key closes it.
  bool shown = false;
  // Runs when the open help waits for a key, the moment its text is on the screen, and then types
  // the key that closes it.
  p_.fake.on_key_wait = [&] {
    std::string all;
    for (int r = 0; r < SCREEN_ROWS; ++r) all += screen_row_text(r);
    shown = all.find("Ctrl-A D dial a number") != std::string::npos &&
            all.find("Ctrl-A twice sends Ctrl-A") != std::string::npos;
    p_.fake.type_key(' ', 0x39);
  };
  handle_key(prefix);
  handle_key(key_record('h', 0x23));
  EXPECT_TRUE(shown);
  // The hook refers to the local variable shown, so it must not stay installed after the test body
  // ends.
  p_.fake.on_key_wait = nullptr;
  // Without the prefix the command keys are the host's.
  calls.log.clear();
  port_->written.clear();
  handle_key(key_record(0xE0, 0x51));
  handle_key(key_record(0xE0, 0x49));
  handle_key(key_record(0, 0x20, KBDSTF_ALT, 'd'));
  handle_key(key_record(0xE0, 0xC9, KBDSTF_LEFTSHIFT));
  EXPECT_EQ(calls.log, "");
  // In order: PgDn, PgUp, Alt-D as ESC d, and Shift-PgUp in its modified form. The literal is
  // split after the escape because d is a hex digit and would be read as part of \x1b.
  EXPECT_EQ(port_->written,
            "\x1b[6~\x1b[5~\x1b"
            "d\x1b[5;2~");
  // The prefix is global: left set, Ctrl-A would be swallowed in later tests. The reset also drops
  // a prefix still waiting for its letter.
  command_prefix_key = 0;
  command_prefix_reset();
}

TEST_F(Terminal, CommandKeyOptionTakesControlKeys) {
  struct Case {
    const char* value;
    bool taken;
    // The control code is the capital's code less 0x40: T is 0x54 and gives 0x14, ] is 0x5D and
    // gives 0x1D.
    UCHAR key;
    const char* name;
  } cases[] = {
      {"C-a", true, 0x01, "Ctrl-A"},
      {"C-A", true, 0x01, "Ctrl-A"},
      {"^T", true, 0x14, "Ctrl-T"},
      {"ctrl-]", true, 0x1D, "Ctrl-]"},
      {"Ctrl-_", true, 0x1F, "Ctrl-_"},
      {"C-[", false, 0, ""},  // Esc starts the keys' own sequences
      {"C-@", false, 0, ""},
      // Enter, Backspace and Tab send these: as the prefix they would need typing twice.
      {"C-m", false, 0, ""},
      {"C-h", false, 0, ""},
      {"^I", false, 0, ""},
      {"a", false, 0, ""},
      {"C-ab", false, 0, ""},
      {"C-", false, 0, ""},
      {"C-1", false, 0, ""},
  };
  for (const auto& c : cases) {
    // Cleared for each case, so a refused value is seen to leave the key at 0 and the name empty.
    command_prefix_key = 0;
    EXPECT_EQ(take_command_key_option(c.value), c.taken) << c.value;
    EXPECT_EQ(command_prefix_key, c.key) << c.value;
    EXPECT_STREQ(command_prefix_name(), c.name) << c.value;
  }
  command_prefix_key = 0;
}

TEST_F(Terminal, KeysWaitForAFarEndThatIsNotReadingAndCommandKeysDoNot) {
  // The queue of typed keys is global, and the exact counts below need it empty.
  typed_keys_reset();
  const auto type = [](char c) {
    KBDKEYINFO k{};
    k.chChar = static_cast<UCHAR>(c);
    handle_key(k);
  };
  port_->hold_output = true;  // flow held: the far end takes nothing
  const auto start = p_.fake.now;
  for (char c : std::string("abcdef")) type(c);
  EXPECT_EQ(p_.fake.now, start);  // no key waited for the line
  EXPECT_EQ(typed_keys_waiting(), 6u);

  exit_sem.set();
  p_.fake.type_key(27, 1);
  p_.fake.type_key(27, 1);  // Esc twice: the prompt closes with no answer
  KBDKEYINFO alt_x{};
  alt_x.chScan = 0x2D;
  handle_key(alt_x);
  EXPECT_EQ(p_.fake.now, start);  // answered at once
  EXPECT_TRUE(exit_sem.is_set());

  // Past the queue's bound keys are dropped, and one line says how many once
  // they have stopped coming.
  for (std::size_t i = 6; i < TYPED_KEYS_MAX + 10; ++i) type('x');
  EXPECT_EQ(typed_keys_waiting(), TYPED_KEYS_MAX);
  EXPECT_EQ(p_.fake.out, "");
  // True means that keys are still waiting. The notice comes only after fake time has passed, and
  // the bound of 100 calls ends the loop if it does not come.
  for (int i = 0; i < 100 && p_.fake.out.empty(); ++i) EXPECT_TRUE(send_typed_keys_once());
  EXPECT_EQ(p_.fake.out, "\r\nThe far end is not reading (flow held): 10 keys not sent\r\n");
  EXPECT_GE(p_.fake.now - start, TYPED_NOTICE_MS);
  EXPECT_EQ(port_->written, "");

  // The line moves: the waiting keys go, in order, and a new key goes at once.
  port_->hold_output = false;
  // False now means the queue is empty, which is also why the next key is written directly instead
  // of joining it.
  EXPECT_FALSE(send_typed_keys_once());
  EXPECT_EQ(port_->written, "abcdef" + std::string(TYPED_KEYS_MAX - 6, 'x'));
  type('z');
  EXPECT_EQ(port_->written.back(), 'z');
  EXPECT_EQ(p_.fake.out, "\r\nThe far end is not reading (flow held): 10 keys not sent\r\n");
}

TEST_F(Terminal, ACommandThatWritesToThePortDropsTheWaitingKeysAndSaysSo) {
  typed_keys_reset();
  port_->hold_output = true;
  for (char c : std::string("ls\r")) {
    KBDKEYINFO k{};
    k.chChar = static_cast<UCHAR>(c);
    handle_key(k);
  }
  begin_command(false);  // a prompt: the keys wait while it is open
  // False although three keys wait: while a command owns the keyboard, the sender leaves the queue
  // alone.
  EXPECT_FALSE(send_typed_keys_once());
  EXPECT_EQ(typed_keys_waiting(), 3u);
  end_command();
  // The argument tells whether the command writes to the port. With true the waiting keys are
  // dropped at once and reported without the usual delay, so they cannot land among the command's
  // bytes.
  begin_command(true);  // a transfer: none may go out in its middle or after it
  EXPECT_EQ(typed_keys_waiting(), 0u);
  EXPECT_EQ(p_.fake.out, "\r\nThe far end is not reading (flow held): 3 keys not sent\r\n");
  end_command();
  port_->hold_output = false;
  EXPECT_FALSE(send_typed_keys_once());
  EXPECT_EQ(port_->written, "");
}

TEST_F(Terminal, AltPSavesTheParameterFile) {
  dir_.enter();
  KBDKEYINFO k{};
  k.chScan = 0x19;
  handle_key(k);
  EXPECT_EQ(dir_.read(PARAM_FILE_NAME).size(), 492u);
  EXPECT_EQ(p_.fake.printed, "");
}

TEST_F(Terminal, ExitPromptAnswers) {
  struct Case {
    // The first Esc wipes the default "Yes", so the letters after it are the whole answer; a
    // second Esc closes the prompt. The rows agree with a test of the first letter: y, YES and yep
    // end the session.
    std::vector<std::pair<UCHAR, UCHAR>> keys;
    bool ends;
  } cases[] = {
      {{{13, 0x1C}}, true},  // the default "Yes"
      {{{13, 0xE0}}, true},  // keypad Enter
      {{{27, 1}, {'y', 0x15}, {13, 0x1C}}, true},
      {{{27, 1}, {'Y', 0x15}, {'E', 0x12}, {'S', 0x1F}, {13, 0x1C}}, true},
      {{{27, 1}, {'y', 0x15}, {'e', 0x12}, {'p', 0x19}, {13, 0x1C}}, true},
      {{{27, 1}, {'n', 0x31}, {'o', 0x18}, {13, 0x1C}}, false},
      {{{27, 1}, {'O', 0x18}, {'k', 0x25}, {13, 0x1C}}, false},
      {{{27, 1}, {13, 0x1C}}, false},  // empty answer
      {{{27, 1}, {27, 1}}, false},     // Esc twice
  };
  for (const auto& c : cases) {
    exit_sem.set();
    console_tty("terminal text");
    // Text and colours are both kept for comparison, as a window could put back the characters and
    // still leave its own attributes behind.
    const std::string before = screen_row_text(10) + screen_row_attrs(10);
    for (auto [ch, scan] : c.keys) p_.fake.type_key(ch, scan);
    exit_command();
    EXPECT_EQ(!exit_sem.is_set(), c.ends) << exit_answer;
    EXPECT_FALSE(port_sem.is_locked());
    EXPECT_EQ(screen_row_text(10) + screen_row_attrs(10), before);  // window gone
  }
}

TEST_F(Terminal, ExitPromptHoldsThePortLockAndDrawsItsBox) {
  exit_sem.set();
  // No Esc comes first, so the two letters overwrite the start of "Yes" and leave its last letter:
  // "nos".
  p_.fake.type_key('n', 0x31, 0);
  p_.fake.type_key('o', 0x18, 0);
  bool looked = false;
  // Called once the queued keys are used up, while the prompt is still open. Enter is typed only
  // at its end, so the checks see the box before it goes.
  p_.fake.on_key_wait = [&] {
    // Both keys have overtyped "Yes" from its start; the prompt is still open.
    looked = true;
    EXPECT_TRUE(port_sem.is_locked());
    EXPECT_EQ(screen_row_text(8).substr(10, 25), "\xC9" + std::string(23, '\xCD') + "\xBB");
    // The text starts at column 15 and the question with its space takes 14, so the answer begins
    // at 29. After two typed letters the cursor stands at 31, on the s.
    EXPECT_EQ(screen_row_text(10).substr(15, 17), "Exit Larkpin? nos");
    EXPECT_EQ(screen_attr(10, 29), 0x3E);
    auto [row, col, wrap] = console_cursor();
    (void)wrap;
    EXPECT_EQ(row, 10);
    EXPECT_EQ(col, 31);
    p_.fake.type_key(13, 0x1C);
  };
  exit_command();
  // The checks inside the hook count only if it ran, so that is checked too.
  EXPECT_TRUE(looked);
  EXPECT_TRUE(exit_sem.is_set());  // "nos" is no
  EXPECT_FALSE(port_sem.is_locked());
}

TEST_F(Terminal, StartOfTheKeyboardThreadLoadsParamsAndSendsInitOnce) {
  dir_.enter();
  // ^M and | each send a carriage return, and ~ sends nothing but pauses for 500 ms.
  std::strcpy(modem_params[PARAM_INIT], "AT&F^M~ATZ|");
  save_params();
  // The parameters in memory are wiped after saving, so the init string sent below must have come
  // from the file.
  reset_params();
  keyboard_start();
  EXPECT_EQ(port_->written, "AT&F\rATZ\r");
  EXPECT_EQ(window_attr, 0x3E);
  EXPECT_EQ(p_.fake.now, 500u);  // the tilde's pause
}

}  // namespace
