// The line set-up, the receive thread's rounds and the keyboard thread's key
// table, on the fake platform.
#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "core/keyboard_loop.hpp"
#include "core/line_setup.hpp"
#include "core/receive_loop.hpp"
#include "core/shared_state.hpp"
#include "modem/modem_params.hpp"
#include "platform/dos_port.hpp"
#include "platform/fake/fake_backend.hpp"
#include "platform/testing/child_process.hpp"
#include "platform/vio.hpp"
#include "tests/support/temp_dir.hpp"

namespace {

// Calls the routines of the receive and keyboard threads directly, one after the other, on a fake
// platform with a clock of its own, so time-outs can be measured in exact milliseconds without
// waiting. SetUp opens COM1 into the global com_handle, through which setup_line, com_receive_once
// and handle_key reach the port. What they did is then read from the fake port's requests and
// written bytes, the printed output, the screen cells and the semaphores port_sem and exit_sem.
class Terminal : public ::testing::Test {
 protected:
  void SetUp() override {
    port_ = &p_.fake.add_port("COM1");
    USHORT action;
    ASSERT_EQ(DosOpen("COM1", &com_handle, &action, 0, 0, OPEN_ACTION_OPEN_IF_EXISTS,
                      OPEN_ACCESS_READWRITE | OPEN_SHARE_DENYREADWRITE, 0),
              0);
    // These globals outlive a test: a capture flag, command or modem parameter left by an earlier
    // one would change what the next sees.
    capture_on = 0;
    command_keys = {};
    reset_params();
  }
  void TearDown() override {
    DosClose(com_handle);
    // capture_on stands for an open capture_handle. A test that closes the file itself clears the
    // flag, which keeps this from closing it twice.
    if (capture_on) DosClose(capture_handle);
    capture_on = 0;
  }
  std::vector<USHORT> functions() const {
    std::vector<USHORT> f;
    for (const auto& r : port_->requests) f.push_back(r.function);
    return f;
  }
  FakePlatform p_;
  FakePort* port_ = nullptr;
  TempDir dir_;
};

TEST_F(Terminal, LineSetupSendsItsFourRequestsInOrder) {
  struct Case {
    USHORT rate;
    char parity;
    SHORT data, stop;
    // Data bits, parity code and stop code as the device gets them. N, O, E, M, S become 0 to 4,
    // and one or two stop bits become 0 or 2: 7 bits, E, 2 stop bits give {7, 2, 2}.
    std::vector<UCHAR> line;
  } cases[] = {{2400, 'E', 7, 2, {7, 2, 2}},
               {9600, 'N', 8, 1, {8, 0, 0}},
               {300, 'M', 5, 1, {5, 3, 0}},
               {19200, 'S', 6, 2, {6, 4, 2}},
               {1200, 'O', 8, 1, {8, 1, 0}}};
  for (const auto& c : cases) {
    port_->requests.clear();
    ASSERT_EQ(setup_line(c.rate, c.parity, c.data, c.stop), 0);
    ASSERT_EQ(functions(), (std::vector<USHORT>{0x41, 0x42, 0x46, 0x53}));
    // The rate travels low byte first: 2400 is 0x0960, sent as 60 09.
    EXPECT_EQ(port_->requests[0].packet[0] | (port_->requests[0].packet[1] << 8), c.rate);
    EXPECT_EQ(port_->requests[1].packet, c.line);
    EXPECT_EQ(port_->requests[2].packet, (std::vector<UCHAR>{0x03, 0xFF}));
    auto dcb = port_->requests[3].packet;
    dcb.resize(11);  // the block's eleven bytes, without the record's padding
    // The block opens with two 16-bit time-outs of 100, low byte first. OS/2 counts them in
    // hundredths of a second, which gives the one second measured in the tests below.
    EXPECT_EQ(dcb, (std::vector<UCHAR>{100, 0, 100, 0, 0x01, 0x40, 0x04, 0, 0, 0x11, 0x13}));
  }
  EXPECT_EQ(p_.fake.printed, "");
}

TEST_F(Terminal, LineSetupStopsAtTheFirstFailureWithItsMessage) {
  struct Case {
    USHORT function;
    // Counts the refused request too: when 0x46 fails, 0x41 and 0x42 have gone before it and 0x53
    // is not sent, which makes 3.
    std::size_t requests;
    const char* out;
    const char* err;
  } cases[] = {{0x41, 1, "",
                "\nBitrate error\nCOM1: the device does not take 9600 bit/s (Invalid argument)"},
               {0x42, 2, "Line characteristics error\n", ""},
               {0x46, 3, "Modem control error\n", ""},
               {0x53, 4, "Device control block error\n", ""}};
  for (const auto& c : cases) {
    port_->requests.clear();
    port_->fail_function = c.function;
    p_.fake.out.clear();
    p_.fake.err.clear();
    EXPECT_EQ(setup_line(9600, 'N', 8, 1), 1);
    EXPECT_EQ(port_->requests.size(), c.requests);
    EXPECT_EQ(p_.fake.out, c.out);
    EXPECT_EQ(p_.fake.err, c.err);
  }
}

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
    const auto& packet = port_->requests[0].packet;
    ASSERT_EQ(packet.size(), 4u);
    // Four bytes are needed: 115200 is 0x1C200, and cut to 16 bits it would arrive as 49664. The
    // cast keeps the shift of the top byte out of a signed int.
    EXPECT_EQ(packet[0] | packet[1] << 8 | packet[2] << 16 | static_cast<ULONG>(packet[3]) << 24,
              c.rate);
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
  // Due 300 ms into the wait, so a receive that slept out its full second would show 1000 below.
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
    USHORT action;
    if (DosOpen(dir_.path("cap.log").c_str(), &capture_handle, &action, 0, 0, 0x11, 0x22, 0) != 0)
      return std::string("no capture");
    ULONG at = 0;
    // Moves to the end of the file, so that the batches follow the earlier text instead of
    // overwriting it.
    DosChgFilePtr(capture_handle, 0, FILE_END, &at);
    capture_on = 1;
    // The first batch fits, the second crosses the limit and the third shows that receiving
    // outlives the capture.
    for (const std::string& batch : {first, second, third}) {
      port_->send(batch);
      com_receive_once();
    }
    bool shown = false;
    // Looks through the whole screen, as the row depends on how the long batches wrapped and on
    // the scrolling.
    for (int row = 0; row < 25; ++row) shown = shown || screen_row_text(row).find(third) != std::string::npos;
    return p_.fake.out + "|capture_on " + std::to_string(capture_on) + "|" +
           (shown ? "third batch shown" : "third batch missing");
  });
  EXPECT_EQ(report,
            "\r\nCapture write error: File too large; capture stopped\r\n|capture_on 0|third batch "
            "shown");
  // 8 bytes of earlier text and 500 of the first batch leave 700 - 508 = 192 for the second, so
  // its first 192 bytes are kept although the write as a whole fails.
  EXPECT_EQ(dir_.read("cap.log"), "earlier\n" + first + second.substr(0, 700 - 8 - 500));
}

TEST_F(Terminal, ReceivedBytesReachScreenAndCaptureUnchangedInBatches) {
  ASSERT_EQ(setup_line(9600, 'N', 8, 1), 0);
  USHORT action;
  ASSERT_EQ(DosOpen(dir_.path("cap.log").c_str(), &capture_handle, &action, 0, 0, 0x11, 0x22, 0),
            0);
  capture_on = 1;
  // Clear screen, colours, tab, bell and backspace: the screen must act on them while the capture
  // stores them as plain bytes.
  std::string burst = "\x1b[2J\x1b[1;31mred\x1b[0m\r\n\tTab\x07\b!";
  while (burst.size() < 1300) burst += static_cast<char>('a' + burst.size() % 26);
  port_->send(burst);
  std::vector<std::size_t> batches;
  while (port_->pending() > 0) batches.push_back(com_receive_once());
  // A round takes at most 512 bytes: 1300 = 512 + 512 + 276.
  EXPECT_EQ(batches, (std::vector<std::size_t>{512, 512, 276}));
  DosClose(capture_handle);
  capture_on = 0;
  EXPECT_EQ(dir_.read("cap.log"), burst);
  EXPECT_EQ(screen_row_text(0).substr(0, 3), "red");
  // SGR 31 is red, which is 4 in a PC attribute, and bold adds 8: 0x0C on black.
  EXPECT_EQ(screen_attr(0, 0), 0x0C);
  EXPECT_EQ(p_.fake.bells, 1);
}

TEST_F(Terminal, AVanishedPortIsReadAtMostOncePerSecond) {
  ASSERT_EQ(setup_line(9600, 'N', 8, 1), 0);
  port_->gone = true;
  const auto start = p_.fake.now;
  for (int i = 0; i < 5; ++i) EXPECT_EQ(com_receive_once(), 0u);
  // Five empty rounds must take five seconds. A vanished port has nothing to wait for, so without
  // a pause the receive loop would spin.
  EXPECT_GE(p_.fake.now - start, 5000u);
  EXPECT_FALSE(sem_is_set(port_sem));  // the lock is free between rounds
}

// --- the key table ---

struct Calls {
  std::string log;
};
// Outside the fixture because the commands are lambdas without captures and could not reach a
// member.
Calls calls;

TEST_F(Terminal, KeyTableSendsPlainKeysAndStartsCommands) {
  command_keys.dial = [] { calls.log += "dial "; };
  command_keys.receive = [] { calls.log += "receive "; };
  command_keys.send = [] { calls.log += "send "; };
  command_keys.upload = [](char m) { calls.log += std::string("upload-") + m + " "; };
  command_keys.settings = [] { calls.log += "settings "; };
  struct Case {
    // The pair decides, not the scan code alone: 0x1E with 'a' is sent as a letter, with 0 it is
    // the command upload-a. With scan code 0, both 0 and 0xE0 are plain characters and go out as
    // one byte.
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
      {0xE0, 0x77, "", ""},  // Ctrl-Home sends nothing
      {0xE0, 0x20, "", ""},  // Alt-letters answer only to 0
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
    // The length is forced to 1 for the pair 0, 0, since strlen would take its expected zero byte
    // for an empty string.
    EXPECT_EQ(port_->written,
              std::string(c.sent, c.ch == 0 && c.scan == 0 ? 1 : std::strlen(c.sent)))
        << std::hex << int(c.ch) << " " << int(c.scan);
    EXPECT_EQ(calls.log, c.started) << std::hex << int(c.ch) << " " << int(c.scan);
  }
}

TEST_F(Terminal, AKeyThatCannotBeSentShowsTheComStatus) {
  ASSERT_EQ(setup_line(9600, 'N', 8, 1), 0);
  port_->hold_output = true;
  port_->status = 0x01;
  KBDKEYINFO k{};
  k.chChar = 'x';
  const auto start = p_.fake.now;
  handle_key(k);
  EXPECT_EQ(p_.fake.now - start, 1000u);  // the write time-out
  EXPECT_EQ(p_.fake.out, "\r\nCOM Driver reports error 17\r\n");
  port_->hold_output = false;
  handle_key(k);
  // A single x: the one that timed out was not kept to be sent later.
  EXPECT_EQ(port_->written, "x");
}

TEST_F(Terminal, AltPSavesTheParameterFile) {
  // The parameter file is written under a bare name, so the test moves into its own directory
  // first.
  dir_.enter();
  KBDKEYINFO k{};
  k.chScan = 0x19;
  handle_key(k);
  EXPECT_EQ(dir_.read(PARAM_FILE_NAME).size(), 492u);
  EXPECT_EQ(p_.fake.printed, "");
}

TEST_F(Terminal, ExitPromptAnswers) {
  struct Case {
    // Esc empties the prefilled answer and a second Esc leaves the prompt. What is typed between
    // them is judged loosely: y, YES and yep end the program, while no, Ok and an empty answer do
    // not.
    std::vector<std::pair<UCHAR, UCHAR>> keys;
    bool ends;
  } cases[] = {
      {{{13, 0x1C}}, true},  // the default "Yes"
      {{{27, 1}, {'y', 0x15}, {13, 0x1C}}, true},
      {{{27, 1}, {'Y', 0x15}, {'E', 0x12}, {'S', 0x1F}, {13, 0x1C}}, true},
      {{{27, 1}, {'y', 0x15}, {'e', 0x12}, {'p', 0x19}, {13, 0x1C}}, true},
      {{{27, 1}, {'n', 0x31}, {'o', 0x18}, {13, 0x1C}}, false},
      {{{27, 1}, {'O', 0x18}, {'k', 0x25}, {13, 0x1C}}, false},
      {{{27, 1}, {13, 0x1C}}, false},  // empty answer
      {{{27, 1}, {27, 1}}, false},     // Esc twice
  };
  for (const auto& c : cases) {
    // A yes clears this semaphore to end the program, so it has to be set again before every case;
    // still set afterwards means no.
    DosSemSet(exit_sem);
    VioWrtTTY("terminal text", 13, 0);
    // Row 10 is where the prompt's text stands, so its characters and colours show whether the
    // window was taken away again.
    const std::string before = screen_row_text(10) + screen_row_attrs(10);
    for (auto [ch, scan] : c.keys) p_.fake.type_key(ch, scan);
    exit_command();
    EXPECT_EQ(!sem_is_set(exit_sem), c.ends) << exit_answer;
    EXPECT_FALSE(sem_is_set(port_sem));
    EXPECT_EQ(screen_row_text(10) + screen_row_attrs(10), before);  // window gone
  }
}

TEST_F(Terminal, ExitPromptHoldsThePortLockAndDrawsItsBox) {
  DosSemSet(exit_sem);
  p_.fake.type_key('n', 0x31, 0);
  p_.fake.type_key('o', 0x18, 0);
  bool looked = false;
  // Runs when the prompt has used up the two queued keys and waits for more, the one moment at
  // which its lock and drawing can be seen from this single thread. It must type Enter itself, or
  // the prompt would get no further key.
  p_.fake.on_key_wait = [&] {
    // Both keys have overtyped "Yes" from its start; the prompt is still open.
    looked = true;
    EXPECT_TRUE(sem_is_set(port_sem));
    EXPECT_EQ(screen_row_text(8).substr(10, 25), "\xC9" + std::string(23, '\xCD') + "\xBB");
    EXPECT_EQ(screen_row_text(10).substr(15, 17), "Exit to OS/2? nos");
    // The question starts in column 15 and takes 14 characters with its space, so the answer
    // begins at 29. After two keys the cursor is at 31, on the s left of "Yes".
    EXPECT_EQ(screen_attr(10, 29), 0x3E);
    USHORT row, col;
    VioGetCurPos(&row, &col, 0);
    EXPECT_EQ(row, 10);
    EXPECT_EQ(col, 31);
    p_.fake.type_key(13, 0x1C);
  };
  exit_command();
  // Guards the checks inside the hook, which would be skipped without a word if it were not
  // called.
  EXPECT_TRUE(looked);
  EXPECT_TRUE(sem_is_set(exit_sem));  // "nos" is no
  EXPECT_FALSE(sem_is_set(port_sem));
}

TEST_F(Terminal, StartOfTheKeyboardThreadLoadsParamsAndSendsInitOnce) {
  dir_.enter();
  std::strcpy(modem_params[PARAM_INIT], "AT&F^M~ATZ|");
  save_params();
  // Wipes the parameters in memory after saving, so the string sent below must have been loaded
  // from the file by keyboard_start.
  reset_params();
  keyboard_start();
  // Both ^M and | go out as a carriage return; the tilde sends nothing and waits 500 ms.
  EXPECT_EQ(port_->written, "AT&F\rATZ\r");
  EXPECT_EQ(window_attr, 0x3E);
  EXPECT_EQ(p_.fake.now, 500u);  // the tilde's pause
}

}  // namespace
