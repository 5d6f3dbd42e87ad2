// Scripts on the fake platform, in virtual time: the test's thread is the
// script's, and each wait runs a round of the receive loop (the pump) instead
// of waiting for the receive thread, so what the far end sends at a time
// reaches the script through the same path as the screen.
#include <gtest/gtest.h>

#include <string>

#include "keys/keyboard_loop.hpp"
#include "line/line_setup.hpp"
#include "line/shared_state.hpp"
#include "line/status_line.hpp"
#include "options/session_options.hpp"
#include "platform/fake/fake_backend.hpp"
#include "receive/capture_file.hpp"
#include "receive/receive_loop.hpp"
#include "receive/receive_view.hpp"
#include "receive/received_tap.hpp"
#include "script/script_engine.hpp"
#include "script/script_runner.hpp"
#include "session/options.hpp"
#include "session/script_options.hpp"
#include "tests/support/fake_com.hpp"
#include "tests/support/key_record.hpp"
#include "tests/support/temp_dir.hpp"

namespace {

// Runs Lua texts through run_script_file against a fake COM port and checks how each ended, what
// it wrote and at what virtual time. A test first schedules the far end's bytes or a key, then
// blocks in run(); the scheduled events come due while the script waits and the clock moves on.
// Checks inside a script are Lua asserts, whose failure comes back in the ScriptEnd with its
// message. The fixture resets the program's global state before each test and takes its hooks out
// afterwards.
void pump(long timeout_ms) {
  com_receive_once(timeout_ms);
}

class Script : public ::testing::Test {
 protected:
  void SetUp() override {
    // Options, capture state, view and hooks are globals shared by the tests of this binary, so
    // what one script changed, such as the line rate, must not carry over to the next.
    reset_session_options();
    reset_options();
    port_ = &open_fake_com1(p_.fake);
    capture_state.on = false;
    receive_view_reset();
    status_line_start(9600, 'N', 8, 1, nullptr);
    // Must be set before a script waits: no receive thread runs here, so without the pump nothing
    // the port sends would be taken in.
    received_tap_set_pump(pump);
    install_script_hooks();  // as main does
  }
  void TearDown() override {
    // The pump and the hooks are global pointers that outlive the fixture, so they are cleared
    // here and the port is closed after them.
    received_tap_set_pump(nullptr);
    command_keys.script = nullptr;
    script_hooks = ScriptHooks{};
    (void)port_close(com_handle);
    reset_session_options();
  }
  // Runs text as the script t.lua; a failed assert() in it is an error end.
  ScriptEnd run(const std::string& text) {
    // Each run overwrites the same file, so one test can run several texts and the messages still
    // begin with one known path.
    dir_.write("t.lua", text);
    return run_script_file(dir_.path("t.lua"));
  }
  void expect_done(const ScriptEnd& e) {
    EXPECT_EQ(static_cast<int>(e.how), static_cast<int>(ScriptEnd::How::DONE)) << e.message;
  }
  FakePlatform p_;
  FakePort* port_ = nullptr;
  TempDir dir_;
};

TEST_F(Script, TheTopInstallsEveryHookOfTheScripts) {
  // run() goes straight to run_script_file, so a null hook would not show there.
  EXPECT_NE(command_keys.script, nullptr);
  EXPECT_NE(script_hooks.compiles, nullptr);
  EXPECT_NE(script_hooks.start, nullptr);
  EXPECT_NE(script_hooks.stop, nullptr);
}

TEST_F(Script, ExpectMatchesAPromptSplitOverReadsAndAnswersIt) {
  // "log" comes at 100 ms and "in: " at 300 ms, so neither read alone holds "login: " and the
  // match must span both.
  port_->send_at(100, "U-Boot 2024.01\r\nlog");
  port_->send_at(300, "in: ");
  expect_done(run(R"lua(
    local i, m = expect("login: ", {timeout = 5})
    assert(i == 1 and m == "login: ", tostring(i) .. tostring(m))
    assert(before() == "U-Boot 2024.01\r\n", before())
    sendln("root")
  )lua"));
  EXPECT_EQ(port_->written, "root\r");
  // The text and its carriage return go out in one write.
  ASSERT_EQ(port_->writes.size(), 1u);
  EXPECT_EQ(port_->writes[0].at, 300u);  // answered when the second piece came
}

TEST_F(Script, OfSeveralPatternsTheEarliestMatchWinsWithItsCaptures) {
  // ERROR is the first argument but stands later in the text than count=17, so the index is 2. The
  // next expect goes on behind that match, which leaves " then " as before(). The line end still
  // unread then gives read_line an empty string, which is a line and no timeout.
  port_->send_at(50, "ok: count=17 then ERROR\r\n");
  expect_done(run(R"lua(
    local i, m, n = expect("ERROR", {lua = "count=(%d+)"}, {timeout = 2})
    assert(i == 2, "index " .. tostring(i))
    assert(m == "count=17" and n == "17", m)
    i, m = expect("nothing", "ERROR", {timeout = 2})
    assert(i == 2 and m == "ERROR")
    assert(before() == " then ")
    assert(read_line{timeout = 1} == "")
    local none, why = read{timeout = 1}
    assert(none == nil and why == "timeout", why)
  )lua"));
}

TEST_F(Script, TimeoutsPassInVirtualTime) {
  const unsigned long long start = p_.fake.now;
  expect_done(run(R"lua(
    local i, why = expect("never", {timeout = 24})
    assert(i == nil and why == "timeout", why)
    sleep(2.5)
    local l, why2 = read_line{timeout = 0.5}
    assert(l == nil and why2 == "timeout")
  )lua"));
  // Scripts count in seconds and the clock in milliseconds: 24 s, 2.5 s and 0.5 s make exactly
  // 27000, so no wait may run past its end.
  EXPECT_EQ(p_.fake.now - start, 24000u + 2500u + 500u);
}

TEST_F(Script, AnAnswerThatCameBeforeTheExpectIsMatched) {
  // The modem answers the moment it reads the command: before the script's
  // expect begins, and while it sleeps.
  port_->peer = [this](std::string_view bytes) {
    // The reply is sent from within the script's own write. With a timeout of 0 the expect can
    // only match what has already come.
    if (bytes == "AT\r") port_->send("\r\nOK\r\n");
  };
  port_->send_at(1500, "RING\r\n");
  expect_done(run(R"lua(
    send("AT\r")
    local i, why = expect("OK", {timeout = 0})
    assert(i == 1, tostring(why) .. before())
    sleep(2)
    assert(expect("RING", {timeout = 0}) == 1)
  )lua"));
}

TEST_F(Script, TriggersAnswerEveryMatchUntilRemoved) {
  // The prompts at 100 and 200 ms are answered, which makes two hits. The third is whole only at
  // 450 ms, after off(id), so no third space is written. The trigger set last would raise an error
  // if it ran on the "=> " that came before it.
  port_->send_at(100, "Hit any key to stop autoboot:  3 ");
  port_->send_at(200, "\r\nHit any key to stop autoboot:  2 ");
  port_->send_at(400, "\r\nHit any ");
  port_->send_at(450, "key to stop autoboot:  1 \r\n=> ");
  expect_done(run(R"lua(
    local hits = 0
    local id = on("stop autoboot", function(m)
      hits = hits + 1
      send(" ")
    end)
    assert(expect("autoboot:  2", {timeout = 1}))
    assert(hits == 2, hits)
    assert(off(id) == true)
    assert(expect("=> ", {timeout = 1}))
    assert(hits == 2, hits)
    on({lua = "=> $"}, function() error("from a trigger") end)
  )lua"));
  EXPECT_EQ(port_->written, "  ");
}

TEST_F(Script, ErrorsNameTheFileAndLine) {
  const std::string file = dir_.path("t.lua");
  const struct {
    const char* text;
    std::string begins;
  } cases[] = {
      {"local x\nx.y = 1\n", file + ":2: attempt to index"},
      {"\n\nerror('boom')\n", file + ":3: boom"},
      {"\nerror('no place', 0)\n", file + ":2: no place"},
      {"sleep(0)\nexpect(42)\n", file + ":2: expect: argument 1 is no pattern"},
      {"local ok = (\n", file + ":"},
      {"on('x', function() error('in trigger') end)\nsend('y')\nexpect('z', {timeout=1})\n",
       file + ":1: in trigger"},
  };
  port_->send_at(100, "x");
  for (const auto& c : cases) {
    SCOPED_TRACE(c.text);
    const ScriptEnd e = run(c.text);
    EXPECT_EQ(static_cast<int>(e.how), static_cast<int>(ScriptEnd::How::ERROR));
    // rfind from position 0 is a test for the beginning only; the rest of the message is left
    // open.
    EXPECT_EQ(e.message.rfind(c.begins, 0), 0u) << e.message;
  }
  const ScriptEnd missing = run_script_file(dir_.path("none.lua"));
  EXPECT_EQ(missing.message, dir_.path("none.lua") + ": No such file or directory");
  dir_.write("t.lua", "\nlocal ok = (\n");
  std::string why;
  EXPECT_FALSE(script_compiles(file, &why));  // refused before the port is touched
  EXPECT_EQ(why.rfind(file + ":3:", 0), 0u) << why;
}

TEST_F(Script, ExitEndsWithItsStatusEvenInsideAPcall) {
  // If pcall could catch the exit like an error, the next line would run and the end would be
  // ERROR instead of EXIT.
  const ScriptEnd e = run("pcall(function() exit(4) end)\nerror('not reached')\n");
  EXPECT_EQ(static_cast<int>(e.how), static_cast<int>(ScriptEnd::How::EXIT));
  EXPECT_EQ(e.code, 4);
  EXPECT_EQ(script_end_line("dir/t.lua", e), "Script t.lua ended: exit 4");
}

TEST_F(Script, EscStopsTheWaitAndTheScriptAndReachesNoHost) {
  p_.fake.at_time(1000, [] { handle_key(key_record(0x1B, 0x01)); });
  // The script ignores what expect returns and enters a loop that never waits, so the stop has to
  // break into running Lua code as well as end the wait.
  const ScriptEnd e = run(R"lua(
    local i, why = expect("never", {timeout = 60})
    while true do end
  )lua");
  EXPECT_EQ(static_cast<int>(e.how), static_cast<int>(ScriptEnd::How::STOPPED)) << e.message;
  EXPECT_LT(p_.fake.now, 2000u);
  EXPECT_EQ(port_->written, "");  // the Esc was the script's, not the host's
}

TEST_F(Script, TheScriptKeyAsksAndStopsARunningScript) {
  p_.fake.at_time(1000, [this] {
    // The Enter is queued before Alt-G because the question is asked, and its answer read, inside
    // handle_key.
    p_.fake.type_text("\r");          // "Stop the script? Yes"
    handle_key(key_record(0, 0x22));  // Alt-G
  });
  const ScriptEnd e = run("sleep(60)\nsend('late')\n");
  EXPECT_EQ(static_cast<int>(e.how), static_cast<int>(ScriptEnd::How::STOPPED)) << e.message;
  EXPECT_LT(p_.fake.now, 2000u);
  EXPECT_EQ(port_->written, "");
}

TEST_F(Script, TheStatusLineShowsTheScriptWhileItRuns) {
  expect_done(run(R"lua(
    status("Booting")
    status()
  )lua"));
  bool named = false, own = false;
  // Both texts are looked for in all the lines shown during the run, since they need not appear
  // together; status_line below is the one left at the end.
  for (const std::string& s : p_.fake.status_lines) {
    named = named || s.find("| Script: t.lua") != std::string::npos;
    own = own || s.find("| Booting") != std::string::npos;
  }
  EXPECT_TRUE(named);
  EXPECT_TRUE(own);
  EXPECT_EQ(p_.fake.status_line.find("Script"), std::string::npos);  // gone at its end
}

TEST_F(Script, TheLineControlsGoThroughTheLineSetUpOnTheVirtualClock) {
  expect_done(run(R"lua(
    assert(send_break(400))
    assert(pulse(50))
    assert(dtr(false) and rts(true))
    local l = lines()
    assert(l.dtr == false and l.rts == true)
    local ok, why = line{parity = "X"}
    assert(ok == nil and why == "parity: X", why)
    assert(line{rate = 115200, data = 7, parity = "E"})
  )lua"));
  ASSERT_GE(port_->breaks.size(), 2u);
  // The first two entries mark the 400 ms asked of send_break.
  EXPECT_EQ(port_->breaks[1].at - port_->breaks[0].at, 400u);
  EXPECT_EQ(line_settings.rate, 115200u);
  EXPECT_EQ(line_settings.format.data_bits, 7);
  EXPECT_EQ(parity_letter(line_settings.format.parity), 'E');
}

TEST_F(Script, PrintIsLarkpinsOwnLineAndNotCaptured) {
  port_->send_at(10, "host text");
  expect_done(run(R"lua(
    assert(expect("text", {timeout = 1}))
    print("from", "the script", 42)
  )lua"));
  // The host's text has no line end, so print starts a new line first; its arguments are joined by
  // tabs.
  EXPECT_NE(p_.fake.out.find("\r\nfrom\tthe script\t42\r\n"), std::string::npos) << p_.fake.out;
}

TEST_F(Script, CaptureStampsAndTheScreenAsTheKeysHaveThem) {
  const std::string log = dir_.path("cap.log");
  port_->send_at(100, "first\r\n");
  // Comes after the script has turned stamps on and closed the capture, so this line is stamped on
  // the screen and absent from the file.
  port_->send_at(2000, "second\r\n");
  expect_done(run(R"lua(
    assert(capture(")lua" +
                  log + R"lua("))
    assert(expect("first\r\n", {timeout = 1}))
    timestamps("delta")
    assert(capture(false))
    assert(expect("second", {timeout = 5}))
    timestamps(false)
    local rows = screen()
    assert(#rows == 25)
    local shown = table.concat(rows, "\n")
    assert(shown:find("first", 1, true), shown)
    assert(shown:find("%d+%.%d%d%d second"), shown)  -- stamped on the screen
    local ok, why = capture("/nonexistent/dir/x.log")
    assert(ok == nil and why:find("/nonexistent/dir/x.log: ", 1, true), why)
  )lua"));
  EXPECT_EQ(dir_.read("cap.log"), "first\r\n");  // closed before the second line came
  EXPECT_FALSE(capture_state.on);
}

}  // namespace
