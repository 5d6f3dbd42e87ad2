// The bench controls on the fake platform: flow control, BREAK, DTR and RTS, the
// modem lines on the status line, the receive view's line-end mapping and
// timestamps, what Enter sends and the local echo.
#include <gtest/gtest.h>

#include <cstdio>
#include <cstring>
#include <filesystem>
#include <string>
#include <vector>

#include "keys/keyboard_loop.hpp"
#include "line/line_controls.hpp"
#include "line/line_setup.hpp"
#include "line/line_window.hpp"
#include "line/shared_state.hpp"
#include "line/status_line.hpp"
#include "options/session_options.hpp"
#include "platform/fake/fake_backend.hpp"
#include "receive/capture_file.hpp"
#include "receive/hex_view.hpp"
#include "receive/line_ends.hpp"
#include "receive/receive_loop.hpp"
#include "receive/receive_view.hpp"
#include "session/options.hpp"
#include "term/screen_view.hpp"
#include "tests/support/fake_com.hpp"
#include "tests/support/temp_dir.hpp"

namespace {

// Runs the line, receive and key code in-process against a fake COM1 and a fake clock that the
// tests move by hand, so lengths of time can be compared exactly. The code under test keeps its
// state in process-wide objects (com_handle, session_options, capture_state, the receive view, the
// status line), so SetUp puts them back before each test and TearDown releases the port. Tests act
// through the same commands the keys call, then read what reached the port from its request list,
// and what the user would see from the fake's output, screen rows and status line.
class Controls : public ::testing::Test {
 protected:
  void SetUp() override {
    reset_session_options();
    reset_options();
    port_ = &open_fake_com1(p_.fake);
    capture_state.on = false;
    receive_view_reset();
    status_line_start(9600, 'N', 8, 1, nullptr);
  }
  void TearDown() override {
    (void)port_close(com_handle);
    reset_session_options();
    status_line_set_lines("");  // the status line is the process's: no lines left for the next test
  }
  FakePlatform p_;
  // Set anew by SetUp and not owned here; tests script the device through it and read its requests
  // back.
  FakePort* port_ = nullptr;
};

// The option only stores a choice; it reaches the port with the next setup_line, which must ask
// for the flow exactly once.
TEST_F(Controls, FlowOptionSetsTheHandshakeBitsOfTheLineSetUp) {
  struct Case {
    const char* value;
    Flow flow;
  } cases[] = {{"none", Flow::NONE}, {"rts", Flow::RTS_CTS}, {"xon", Flow::XON_XOFF}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.value);
    ASSERT_TRUE(take_flow_option(c.value));
    // Without this the second round would still hold the first one's request, and {NONE, RTS_CTS}
    // would fail the one-element comparison below.
    port_->requests.clear();
    ASSERT_EQ(setup_line(115200, 'N', 8, 1), 0);
    ASSERT_EQ(flows_asked(*port_), std::vector<Flow>{c.flow});
    EXPECT_EQ(std::string(flow_name(flows_asked(*port_)[0])),
              std::string(c.value) == "rts"   ? "RTS/CTS"
              : std::string(c.value) == "xon" ? "XON/XOFF"
                                              : "none");
  }
  // An unknown word and a missing value are both refused with false, not taken as "none".
  EXPECT_FALSE(take_flow_option("dtr"));
  EXPECT_FALSE(take_flow_option(nullptr));
}

TEST_F(Controls, BreakIsOnForItsLengthThenOff) {
  EXPECT_FALSE(send_break());
  ASSERT_EQ(port_->breaks.size(), 2u);
  EXPECT_TRUE(port_->breaks[0].on);
  EXPECT_FALSE(port_->breaks[1].on);
  // The times come from the fake clock, so the length is exact: a break begun at time t must end
  // at t + BREAK_MS, with no tolerance.
  EXPECT_EQ(port_->breaks[1].at - port_->breaks[0].at, BREAK_MS);
  ASSERT_EQ(port_->requests.size(), 2u);
  EXPECT_EQ(port_->requests[0].ask, FakePort::Ask::BREAK_ON);
  EXPECT_EQ(port_->requests[1].ask, FakePort::Ask::BREAK_OFF);
  // The status line showed it while it lasted and no longer does.
  EXPECT_EQ(p_.fake.status_line.find("BREAK"), std::string::npos);
}

TEST_F(Controls, AltKSaysTheBreakWasSent) {
  // Both edges are on record by the time the command returns here. With the key sender started, as
  // in the pty test, it returns while the break is still on.
  break_command();
  EXPECT_EQ(port_->breaks.size(), 2u);
  EXPECT_EQ(p_.fake.out, "\r\nBREAK sent\r\n");
}

TEST_F(Controls, APortWithoutControlLinesRefusesWithOneLine) {
  // A port of this kind must be recognised before anything is sent to it: each call returns
  // not_supported and both the break and the request lists stay empty.
  port_->control_lines = false;
  EXPECT_EQ(send_break(), std::errc::not_supported);
  // Drops whatever is there so far, so the comparison below covers break_command's own line alone.
  p_.fake.out.clear();
  break_command();
  EXPECT_EQ(p_.fake.out, "\r\nBREAK: not possible on this port\r\n");
  EXPECT_EQ(toggle_control_line(ModemLine::DTR), std::errc::not_supported);
  EXPECT_EQ(pulse_control_lines(), std::errc::not_supported);
  EXPECT_TRUE(port_->breaks.empty());
  EXPECT_TRUE(port_->requests.empty());
  EXPECT_EQ(modem_lines_text(), "");
}

// A device's refusal is told as the system gave it, not as a fixed "Input/output
// error".
TEST_F(Controls, ABreakTheDeviceRefusesIsToldInTheSystemsWords) {
  port_->fail_ask = FakePort::Ask::BREAK_ON;
  // The errno has to survive from the device's refusal to the message: EPERM comes out as
  // "Operation not permitted".
  port_->fail_errno = EPERM;
  break_command();
  EXPECT_EQ(p_.fake.out, "\r\nBREAK: Operation not permitted\r\n");
  EXPECT_TRUE(port_->breaks.empty());
}

TEST_F(Controls, BreakOnAVanishedDeviceFails) {
  port_->gone = true;
  (void)port_status(com_handle);  // lets it go
  // io_error keeps a lost device apart from a port that never had control lines, which gives
  // not_supported.
  EXPECT_EQ(send_break(), std::errc::io_error);
}

TEST_F(Controls, DtrAndRtsToggleAndPulse) {
  // The line set-up raised both.
  EXPECT_EQ(modem_lines_text(), "DTR RTS");
  EXPECT_FALSE(toggle_control_line(ModemLine::DTR));
  EXPECT_EQ(modem_lines_text(), "RTS");
  EXPECT_FALSE(toggle_control_line(ModemLine::RTS));
  EXPECT_EQ(modem_lines_text(), "");
  EXPECT_FALSE(toggle_control_line(ModemLine::DTR));
  EXPECT_EQ(modem_lines_text(), "DTR");
  ASSERT_EQ(port_->requests.size(), 3u);
  // A request carries the whole set of outputs that should be high, not the one line that changes.
  // From {DTR, RTS}, DTR off asks for {RTS}, RTS off for {}, and DTR on for {DTR}.
  EXPECT_EQ(port_->requests[0].outputs, ModemLines{ModemLine::RTS});  // DTR off
  EXPECT_EQ(port_->requests[1].outputs, ModemLines{});                // RTS off
  EXPECT_EQ(port_->requests[2].outputs, ModemLines{ModemLine::DTR});  // DTR on

  port_->requests.clear();
  const unsigned long long before = p_.fake.now;
  // DTR is high and RTS low at this point. The pulse does not restore that mix: it drops both,
  // waits PULSE_MS and raises both, so RTS ends up high as well.
  EXPECT_FALSE(pulse_control_lines());
  ASSERT_EQ(port_->requests.size(), 2u);
  EXPECT_EQ(port_->requests[0].outputs, ModemLines{});  // both low
  EXPECT_EQ(port_->requests[1].outputs, DTR_AND_RTS);   // both high
  EXPECT_EQ(p_.fake.now - before, PULSE_MS);
  EXPECT_EQ(modem_lines_text(), "DTR RTS");
}

TEST_F(Controls, ModemLinesReachTheStatusLineWhenTheyChange) {
  // The set is listed in another order than the text expected below: the status line has its own
  // fixed order, DTR RTS CTS DSR DCD RI.
  port_->modem_input = {ModemLine::CTS, ModemLine::DCD, ModemLine::RI, ModemLine::DSR};
  EXPECT_TRUE(modem_watch_once());
  EXPECT_NE(p_.fake.status_line.find("| DTR RTS CTS DSR DCD RI |"), std::string::npos)
      << p_.fake.status_line;
  // The return value says whether the lines differ from the last look, so a second look at the
  // same lines gives false.
  EXPECT_FALSE(modem_watch_once());  // nothing changed
  // The assignment replaces the whole set, so CTS, DCD and RI fall together while DSR stays.
  port_->modem_input = {ModemLine::DSR};
  EXPECT_TRUE(modem_watch_once());
  EXPECT_NE(p_.fake.status_line.find("| DTR RTS DSR |"), std::string::npos) << p_.fake.status_line;
}

TEST_F(Controls, LinesWhoseChangesTheDriverTellsAreWaitedForAndOthersPolled) {
  struct Case {
    bool tells;
    unsigned long long change_after;
    // When the driver tells, one step sleeps through the full hour (3600000 ms). When it does not,
    // each step is one poll: a period of 250 ms, for example, would take 1000 / 250 = 4. The
    // period must divide 1000 evenly, or the clock check below could not hold.
    std::size_t steps;  // the watch's wake-ups until the change shows
  } cases[] = {{true, 3600000, 1},
               {false, 1000, 1000 / static_cast<std::size_t>(MODEM_WATCH_POLL.count())}};
  for (const Case& c : cases) {
    port_->tells_line_changes = c.tells;
    port_->modem_input = {ModemLine::DSR};
    // Makes DSR alone the known state, so the scheduled rise of CTS is the only change left to
    // find. In the second round it also takes in the loss of the first round's CTS.
    modem_watch_once();
    const unsigned long long change_at = p_.fake.now + c.change_after;
    port_->change_lines_at(change_at, {ModemLine::DSR, ModemLine::CTS});
    // Starts at 1 because the step that finds the change ends the loop without being counted in
    // it. The limit in the loop turns a change that is never seen into a failed count instead of a
    // hang.
    std::size_t steps = 1;
    while (!modem_watch_step() && steps < 100000) ++steps;
    EXPECT_EQ(steps, c.steps) << c.tells;
    // The watch must wake at the moment of the change, neither before nor a poll later.
    EXPECT_EQ(p_.fake.now, change_at) << c.tells;
    EXPECT_NE(p_.fake.status_line.find("| DTR RTS CTS DSR |"), std::string::npos)
        << p_.fake.status_line;
  }
}

// One read shown and captured: what the screen's first rows hold and what the
// capture file would take.
struct MapCase {
  const char* name;
  // Written as on a command line: "name" or "name=value".
  std::vector<const char*> options;
  std::string in;
  // Trailing blanks count: "ab  " also demands that the two cells after the b are empty.
  std::vector<std::string> rows;  // leading text of rows 0, 1, ...
};

class Mapping : public Controls, public ::testing::WithParamInterface<MapCase> {};

std::string row_start(int row, std::size_t n) {
  return screen_row_text(row).substr(0, n);
}

TEST_P(Mapping, ScreenFollowsTheMappingAndTheCaptureKeepsTheBytes) {
  const MapCase& c = GetParam();
  for (const char* o : c.options) {
    const std::string opt(o);
    // An entry without "=" is passed on as "yes", so "lf-crlf" becomes take_setting("lf-crlf",
    // "yes").
    const std::size_t eq = opt.find('=');
    ASSERT_EQ(take_setting(opt.substr(0, eq).c_str(),
                           eq == std::string::npos ? "yes" : opt.substr(eq + 1).c_str()),
              0);
  }
  show_received(reinterpret_cast<const UCHAR*>(c.in.data()), static_cast<USHORT>(c.in.size()));
  for (std::size_t r = 0; r < c.rows.size(); ++r)
    EXPECT_EQ(row_start(static_cast<int>(r), c.rows[r].size()), c.rows[r]) << "row " << r;
  // The mapping belongs to the screen only; whatever the options, the capture must get the bytes
  // exactly as they came.
  const auto captured =
      capture_form(reinterpret_cast<const UCHAR*>(c.in.data()), static_cast<USHORT>(c.in.size()));
  EXPECT_EQ(std::string(captured.begin(), captured.end()), c.in);
}

// A bare LF moves down and keeps the column, so in AsReceived "cd" starts below the end of "ab",
// at column 2. In CrIgnored the dropped CR leaves X at column 3, right after "abc", and the LF
// then puts y at column 4. The cases with lf-crlf also contain real CR LF pairs, which must not
// produce an extra blank row.
INSTANTIATE_TEST_SUITE_P(
    Table, Mapping,
    ::testing::Values(
        MapCase{"AsReceived", {}, "ab\ncd\r\nef", {"ab  ", "  cd", "ef"}},
        MapCase{"LfAsCrLf", {"lf-crlf"}, "ab\ncd\r\nef", {"ab  ", "cd", "ef"}},
        MapCase{"CrAsCrLf", {"cr-crlf"}, "ab\rcd\ref", {"ab", "cd", "ef"}},
        MapCase{"CrIgnored", {"cr-ignore"}, "abc\rX\ny", {"abcX", "    y"}},
        MapCase{"CrIgnoredLfAsCrLf", {"cr-ignore", "lf-crlf"}, "ab\r\ncd\r\n", {"ab", "cd"}}),
    [](const auto& info) { return std::string(info.param.name); });

TEST_F(Controls, TimestampsComeFromTheArrivalOfTheLinesFirstByte) {
  ASSERT_TRUE(take_timestamp_option(nullptr));
  p_.fake.local_start_ms = (13LL * 3600 + 5 * 60 + 7) * 1000 + 250;  // 13:05:07.250
  port_->send_at(1000, "first ");
  // The reads cut through lines on purpose. Row 0 keeps the time of "first " (07.250 + 1000 ms =
  // 08.250) although its rest comes at 1500; row 1 takes the time of "sec" (08.750), not that of
  // "ond" at 2750.
  port_->send_at(1500, "line\r\nsec");
  port_->send_at(2750, "ond\r\n");
  while (port_->pending() > 0) com_receive_once();
  EXPECT_EQ(row_start(0, 24), "13:05:08.250 first line ");
  EXPECT_EQ(row_start(1, 24), "13:05:08.750 second     ");
  EXPECT_EQ(row_start(2, 4), "    ");  // the next line is stamped when its first byte comes
}

TEST_F(Controls, DeltaStampsCountFromTheStartAndCaptureTakesThemOnlyWhenAsked) {
  ASSERT_TRUE(take_timestamp_option("delta"));
  p_.fake.advance_to(3000);
  const std::string in = "ok\nnext";
  const auto* bytes = reinterpret_cast<const UCHAR*>(in.data());
  show_received(bytes, static_cast<USHORT>(in.size()));
  EXPECT_EQ(row_start(0, 10), "3.000 ok  ");
  auto captured = capture_form(bytes, static_cast<USHORT>(in.size()));
  EXPECT_EQ(std::string(captured.begin(), captured.end()), in);  // exact without the option

  ASSERT_TRUE(take_capture_timestamps_option(nullptr));
  // Restarts the count at the current 3000 ms, so the clock at 4250 gives 1.250 below and not
  // 4.250.
  receive_view_reset();
  p_.fake.advance_to(4250);
  show_received(bytes, static_cast<USHORT>(in.size()));
  captured = capture_form(bytes, static_cast<USHORT>(in.size()));
  // Each line is stamped in the capture too, even "next", which has no line end yet; the LF itself
  // stays as received.
  EXPECT_EQ(std::string(captured.begin(), captured.end()), "1.250 ok\n1.250 next");
  EXPECT_FALSE(take_timestamp_option("seconds"));
}

TEST_F(Controls, EnterSendsWhatTheOptionSaysAndEchoShowsIt) {
  struct Case {
    const char* enter;
    std::string sent;
  } cases[] = {{"cr", "\r"}, {"lf", "\n"}, {"crlf", "\r\n"}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.enter);
    ASSERT_TRUE(take_enter_option(c.enter));
    // Two bytes are enough: the longest result is CR LF. typed_bytes returns how many it wrote,
    // and a key other than Enter goes through as one byte.
    UCHAR out[2];
    const std::size_t n = typed_bytes('\r', out);
    EXPECT_EQ(std::string(reinterpret_cast<char*>(out), n), c.sent);
    EXPECT_EQ(typed_bytes('a', out), 1u);
    EXPECT_EQ(out[0], 'a');
  }
  EXPECT_FALSE(take_enter_option("cr lf"));

  ASSERT_TRUE(take_enter_option("cr"));
  const UCHAR typed[] = {'h', 'i', '\r', 'x'};
  echo_typed(typed, 4);  // off: nothing shown
  EXPECT_EQ(row_start(0, 2), "  ");
  echo_command();
  EXPECT_TRUE(session_options.echo);
  EXPECT_NE(p_.fake.out.find("Local echo on"), std::string::npos);
  const UCHAR up[] = {0x1B, '[', 'A'};
  // Acted on, the cursor-up would put "hi" on the message's own row instead of the one below, and
  // the search further down would fail.
  echo_typed(up, 3);  // a key's sequence is not acted on locally
  echo_typed(typed, 3);
  echo_typed(typed + 3, 1);
  bool found = false;
  // The message's row is searched for, not assumed; r + 2 < 25 keeps the two rows below it on the
  // 25-row screen.
  for (int r = 0; r + 2 < 25 && !found; ++r)
    found = screen_row_text(r).rfind("Local echo on", 0) == 0 &&
            screen_row_text(r + 1).rfind("hi  ", 0) == 0 &&
            screen_row_text(r + 2).rfind('x', 0) == 0;
  EXPECT_TRUE(found) << "the message, hi below it, then x on the next line";
}

}  // namespace

namespace {

// Rate requests in the order made.
std::vector<ULONG> rates(const FakePort& port) {
  std::vector<ULONG> out;
  for (const auto& r : port.requests)
    if (r.ask == FakePort::Ask::RATE) out.push_back(r.rate);
  return out;
}

// Builds the fields as the window holds them, as text. snprintf cuts a value that is too long for
// its field and always ends it with a zero byte.
LineFields fields_of(const char* rate, const char* parity, const char* data, const char* stop,
                     const char* flow) {
  LineFields f{};
  std::snprintf(f.rate, sizeof f.rate, "%s", rate);
  std::snprintf(f.parity, sizeof f.parity, "%s", parity);
  std::snprintf(f.data_bits, sizeof f.data_bits, "%s", data);
  std::snprintf(f.stop_bits, sizeof f.stop_bits, "%s", stop);
  std::snprintf(f.flow, sizeof f.flow, "%s", flow);
  return f;
}

TEST_F(Controls, TheLineWindowsFieldsApplyThroughTheLineSetUp) {
  char why[80];
  // The result tells three outcomes apart: 0 applied, 1 a field did not parse, 2 the device
  // refused. In each tested case of 0 or 1 the text in why says what was set or which field is
  // wrong. A lower-case parity is accepted and shown as "E".
  ASSERT_EQ(apply_line_fields(fields_of("19200", "e", "7", "2", "rts"), why, sizeof why), 0) << why;
  EXPECT_EQ(std::string(why), "Set: 19200 7E2 RTS/CTS");
  EXPECT_EQ(rates(*port_), (std::vector<ULONG>{19200}));
  ASSERT_FALSE(flows_asked(*port_).empty());
  EXPECT_EQ(flows_asked(*port_).back(), FlowControl::RTS_CTS);
  EXPECT_NE(p_.fake.status_line.find(" 19200 7E2 RTS/CTS"), std::string::npos)
      << p_.fake.status_line;
  const LineFields now = current_line_fields();
  EXPECT_EQ(std::string(now.rate), "19200");
  EXPECT_EQ(std::string(now.flow), "rts");

  // Fields that do not parse change nothing.
  port_->requests.clear();
  struct Bad {
    LineFields f;
    const char* why;
  } bad[] = {{fields_of("9600", "X", "8", "1", "none"), "parity: X"},
             {fields_of("0", "N", "8", "1", "none"), "bit rate: 0"},
             {fields_of("9600", "N", "9", "1", "none"), "data bits: 9"},
             {fields_of("9600", "N", "8", "1", "dtr"), "flow: dtr"}};
  for (const auto& b : bad) {
    EXPECT_EQ(apply_line_fields(b.f, why, sizeof why), 1);
    EXPECT_EQ(std::string(why), b.why);
  }
  // All fields are checked before the port is touched, so one bad field leaves the line as it was.
  EXPECT_TRUE(port_->requests.empty());

  // A rate the device refuses: the set-up's message, and the old settings back.
  p_.fake.out.clear();
  p_.fake.err.clear();
  EXPECT_EQ(apply_line_fields(fields_of("115201", "N", "8", "1", "none"), why, sizeof why), 2);
  EXPECT_NE(p_.fake.err.find("Bitrate error"), std::string::npos);
  // The refused rate is asked first, then the old one again to undo the attempt. The flow, "none"
  // in the refused fields, must also be back at RTS/CTS.
  EXPECT_EQ(rates(*port_), (std::vector<ULONG>{115201, 19200}));
  EXPECT_EQ(line_settings.rate, 19200u);
  EXPECT_EQ(session_options.flow, FlowControl::RTS_CTS);
}

TEST_F(Controls, TheLineWindowsSingleKeysActAtOnceAndEnterAppliesTheEdits) {
  p_.fake.on_key_wait = [&] {
    // The window is up: its lines row tells DTR and RTS as set.
    bool shown = false;
    for (int r = 0; r < 25; ++r) shown |= screen_row_text(r).find("Lines: ") != std::string::npos;
    EXPECT_TRUE(shown);
    // Ends the test's run if the window asks for a key beyond the script.
    throw FakeScriptEnd("no more keys");
  };
  p_.fake.type_key('d', 0x20);  // DTR off
  p_.fake.type_key('b', 0x30);  // a BREAK
  p_.fake.type_key('e', 0x12);  // edit: the rate field first, in overtype
  p_.fake.type_text("2400");
  p_.fake.type_key(13, 0x1C);  // apply
  p_.fake.type_key(27, 0x01);  // close
  line_window_command();
  ASSERT_EQ(port_->breaks.size(), 2u);
  // The DTR request comes before the break and the rate: single keys go to the port at once, while
  // an edited field waits for Enter.
  EXPECT_EQ(port_->requests[0].ask, FakePort::Ask::OUTPUTS);
  EXPECT_EQ(port_->requests[0].outputs, ModemLines{ModemLine::RTS});
  EXPECT_EQ(rates(*port_), (std::vector<ULONG>{2400}));
  EXPECT_EQ(line_settings.rate, 2400u);
  EXPECT_NE(p_.fake.status_line.find(" 2400 8N1"), std::string::npos) << p_.fake.status_line;
  // The window must not leave the port's lock held when it closes, or the next one to take it
  // would wait.
  EXPECT_FALSE(port_sem.is_locked());
  EXPECT_EQ(screen_row_text(5).find("Line"), std::string::npos);  // the window is gone
}

// D and R say the state each line is in after the key, as the port tells it.
TEST_F(Controls, TheLineWindowsDAndRSayTheNewState) {
  auto message_shown = [](const std::string& text) {
    for (int r = 0; r < 25; ++r)
      if (screen_row_text(r).find(text) != std::string::npos) return true;
    return false;
  };
  const char* expected[] = {"DTR now off", "RTS now off", "DTR now on"};
  const UCHAR next[] = {'r', 'd'};
  std::size_t step = 0;
  // Called when the queued keys are used up, so each call sees the effect of the key before it.
  // Call 0 checks "DTR now off" and queues r, call 1 checks "RTS now off" and queues d, call 2
  // checks "DTR now on" and queues Escape, which leaves step at 3.
  p_.fake.on_key_wait = [&] {
    EXPECT_TRUE(message_shown(expected[step])) << expected[step];
    if (step < 2)
      p_.fake.type_key(next[step], next[step] == 'r' ? 0x13 : 0x20);
    else
      p_.fake.type_key(27, 0x01);
    ++step;
  };
  p_.fake.type_key('d', 0x20);
  line_window_command();
  EXPECT_EQ(step, 3u);
  EXPECT_EQ(modem_lines_text(), "DTR");
}

TEST_F(Controls, AltCOpensTheOfferedCaptureAndClosesIt) {
  TempDir dir;
  // The offered name has no folder, so the working directory decides where the capture lands.
  dir.enter();
  // The first number is midnight of that day in milliseconds; 3723000 ms adds 1 h 2 min 3 s, which
  // gives the 010203 in the name.
  p_.fake.local_start_ms = 1766620800000LL + 3723000;  // 2025-12-25 01:02:03
  p_.fake.type_key(13, 0x1C);                          // the offered name
  capture_command();
  ASSERT_TRUE(capture_state.on);
  EXPECT_NE(p_.fake.status_line.find("Capture: larkpin-20251225-010203.log"), std::string::npos)
      << p_.fake.status_line;
  port_->send("captured\r\n");
  com_receive_once();
  capture_command();  // Alt-C again closes it
  EXPECT_FALSE(capture_state.on);
  EXPECT_NE(p_.fake.status_line.find("No capture"), std::string::npos);
  EXPECT_EQ(dir.read("larkpin-20251225-010203.log"), "captured\r\n");

  // A name that cannot be opened is told with the reason the start-up gives, and
  // the capture stays off.
  std::filesystem::create_directory(dir.path("folder"));
  // A link that points to itself, so opening it can never reach a file.
  std::filesystem::create_symlink("loop", dir.path("loop"));
  dir.write("kept.log", "old");
  std::filesystem::permissions(dir.path("kept.log"), std::filesystem::perms::owner_read |
                                                         std::filesystem::perms::group_read |
                                                         std::filesystem::perms::others_read);
  const struct {
    const char* name;
    const char* reason;
  } refused[] = {
      {"no/such/dir/x.log", "The folder no/such/dir does not exist"},
      {"folder", "Is a directory"},
      {"loop", "Too many levels of symbolic links"},
      // Its owner took every write bit away: kept, also from root.
      {"kept.log", "Permission denied"},
  };
  for (const auto& r : refused) {
    SCOPED_TRACE(r.name);
    p_.fake.out.clear();
    // The prompt starts with an offered name in it; Escape clears that before the test's own name
    // is typed.
    p_.fake.type_key(27, 0x01);  // empty the offered name
    p_.fake.type_text(r.name);
    p_.fake.type_key(13, 0x1C);
    capture_command();
    EXPECT_FALSE(capture_state.on);
    EXPECT_EQ(p_.fake.out, std::string("\r\nErr: ") + r.name + ": " + r.reason + "\r\n");
  }
  // The refused attempt must not have emptied the file either.
  EXPECT_EQ(dir.read("kept.log"), "old");
}

TEST_F(Controls, AltTTurnsTimestampsOffAndBackToTheChosenMode) {
  ASSERT_TRUE(take_timestamp_option("delta"));
  timestamp_command();
  EXPECT_EQ(session_options.timestamps, TimestampMode::OFF);
  timestamp_command();
  // The command remembers the mode it turned off: "delta" comes back as SINCE_START, not as clock
  // time.
  EXPECT_EQ(session_options.timestamps, TimestampMode::SINCE_START);
  EXPECT_NE(p_.fake.out.find("Timestamps off"), std::string::npos);
  EXPECT_NE(p_.fake.out.find("Timestamps on"), std::string::npos);
}

}  // namespace

namespace {

std::string view_row(const ScreenView& v, int r) {
  std::string s;
  for (const Cell& c : v.cells[r]) s += static_cast<char>(c.ch);
  return s;
}

// The glyphs start at column 60 however few bytes the row has: 8 for the offset, 2 blanks, 16 * 3
// for the hex with its middle gap, 2 blanks. Bytes that are not there leave blanks in the hex
// part, and glyphs are the raw byte values, even 0x00 and 0xFF.
TEST(HexRow, OffsetHexAndGlyphs) {
  const UCHAR bytes[] = {'A', 0x00, 0xFF, 0x1B, '0', '1', '2', '3', '4', '5', '6', '7', '8', 'z'};
  struct Case {
    ULONG offset;
    std::size_t n;
    std::string row;
  } cases[] = {
      {0, 0, "00000000" + std::string(2 + 16 * 3 + 2, ' ')},
      {0x10, 3,
       "00000010  41 00 FF" + std::string(5 * 3 + 1 + 8 * 3, ' ') + "  " + "A" + '\0' + "\xFF"},
      {0xABCDEF01, 14,
       "ABCDEF01  41 00 FF 1B 30 31 32 33  34 35 36 37 38 7A       " + std::string(" ") +
           std::string(reinterpret_cast<const char*>(bytes), 14)},
  };
  for (const auto& c : cases) EXPECT_EQ(hex_row(c.offset, bytes, c.n), c.row) << c.n;
}

TEST_F(Controls, HexViewShowsRowsAndTheScreenKeepsReceiving) {
  hex_view_command();
  ASSERT_TRUE(hex_view_on());
  const std::string in = "0123456789abcdefXY\r\n";
  // 10 + 10 bytes: the second read has to fill row 0 with 6 more before its last 4 (58 59 0D 0A)
  // open row 1 at offset 10 hex.
  show_received(reinterpret_cast<const UCHAR*>(in.data()), 10);  // a row split across reads
  show_received(reinterpret_cast<const UCHAR*>(in.data()) + 10,
                static_cast<USHORT>(in.size() - 10));
  ScreenView v;
  ASSERT_TRUE(screen_view_get(&v));
  EXPECT_EQ(view_row(v, 0).substr(0, 60),
            "00000000  30 31 32 33 34 35 36 37  38 39 61 62 63 64 65 66  ");
  EXPECT_EQ(view_row(v, 0).substr(60, 16), "0123456789abcdef");
  EXPECT_EQ(view_row(v, 1).substr(0, 20), "00000010  58 59 0D 0");
  EXPECT_NE(view_row(v, 24).find("Alt-V returns"), std::string::npos);
  // The terminal screen took the same bytes underneath, once.
  hex_view_command();
  EXPECT_FALSE(hex_view_on());
  EXPECT_FALSE(screen_view_get(&v));
  EXPECT_EQ(screen_row_text(0).substr(0, 20), "0123456789abcdefXY  ");
}

}  // namespace

namespace {

TEST_F(Controls, AReconnectPutsTheLineWindowsSettingsBack) {
  char why[80];
  ASSERT_EQ(apply_line_fields(fields_of("57600", "O", "7", "1", "xon"), why, sizeof why), 0);
  port_->gone = true;
  (void)port_status(com_handle);  // lets it go
  port_->gone = false;
  // Only what the reopening itself asks for should be counted, not the requests of
  // apply_line_fields above.
  port_->requests.clear();
  ASSERT_FALSE(port_reopen(com_handle));
  EXPECT_EQ(rates(*port_), (std::vector<ULONG>{57600}));
  EXPECT_EQ(flows_asked(*port_), std::vector<Flow>{FlowControl::XON_XOFF});
}

}  // namespace

namespace {

TEST_F(Controls, HexViewStepsAsideForACommandsWindowAndKeepsTaking) {
  hex_view_command();
  ScreenView v;
  bool checked = false;
  p_.fake.on_key_wait = [&] {
    // The two Escapes queued below must be enough, one to empty the offered name and one to leave
    // the prompt; a further wait for a key ends the test.
    if (checked) throw FakeScriptEnd("asked twice");
    checked = true;
    EXPECT_FALSE(screen_view_get(&v));  // the capture prompt is what the user sees
    const std::string mid = "during";
    // Received while the prompt covers the view. The view must still take these bytes, so they
    // appear at offset 0 when it returns.
    show_received(reinterpret_cast<const UCHAR*>(mid.data()), static_cast<USHORT>(mid.size()));
    p_.fake.type_key(27, 0x01);
    p_.fake.type_key(27, 0x01);
  };
  KBDKEYINFO alt_c{};
  // The character stays 0 and only the scan code is set, which is how an Alt key arrives;
  // handle_key therefore takes the same path as for a real Alt-C.
  alt_c.chScan = 0x2E;
  handle_key(alt_c);
  EXPECT_TRUE(checked);
  ASSERT_TRUE(screen_view_get(&v));  // back, with what came meanwhile
  EXPECT_EQ(view_row(v, 0).substr(0, 27), "00000000  64 75 72 69 6E 67");
  hex_view_command();
  EXPECT_FALSE(hex_view_on());
}

}  // namespace
