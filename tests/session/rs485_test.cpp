// --rs485: the option's words and delays, and the driver's refusal named where
// the port has no RS-485 mode (a pseudo-terminal, a UNIX socket), which ends the
// start before anything is sent.
#include <gtest/gtest.h>
#include <sys/wait.h>

#include <cstdlib>
#include <string>

#include "platform/testing/pty_pair.hpp"
#include "session/rs485_option.hpp"
#include "tests/support/build_paths.hpp"
#include "tests/support/socat_server.hpp"
#include "tests/support/start_run.hpp"
#include "tests/support/temp_dir.hpp"

namespace {

// Each row holds an option value, whether it is taken, and the mode it must give. Words may come
// in either order, and 1000 is a good delay where 1001 is refused. An empty value gives the
// defaults, yet the empty word after a trailing comma is refused.
TEST(Rs485Option, WordsAndDelays) {
  struct Case {
    const char* value;
    bool ok;
    bool rts_on_send = true;
    unsigned before = 0, after = 0;
    bool rx_during_tx = false;
  } cases[] = {
      {nullptr, true, true, 0, 0, false},
      {"", true, true, 0, 0, false},
      {"rts-after-send", true, false, 0, 0, false},
      {"rts-after-send,delay-before=5,delay-after=1000,rx-during-tx", true, false, 5, 1000, true},
      {"delay-after=2,rts-on-send", true, true, 0, 2, false},
      {"delay-before=1001", false},
      {"delay-before=", false},
      {"delay-before=-1", false},
      {"delay-before=99999", false},
      {"rts-on-sen", false},
      {"rts-on-send,", false},
      {"rx-during-tx,bogus", false},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.value ? c.value : "(none)");
    // The option outlives a row, so without this reset a refused value could be judged by the mode
    // an earlier row left.
    reset_rs485_option();
    EXPECT_EQ(c.ok, take_rs485_option(c.value));
    Rs485Mode m;
    // A refused value must also leave no mode asked for, so the same flag is expected from both
    // calls.
    EXPECT_EQ(c.ok, rs485_asked(&m));
    // Refused rows carry only the struct's default fields, which say nothing about m.
    if (!c.ok) continue;
    EXPECT_EQ(c.rts_on_send, m.rts_on_send);
    EXPECT_EQ(c.before, m.delay_before.count());
    EXPECT_EQ(c.after, m.delay_after.count());
    EXPECT_EQ(c.rx_during_tx, m.rx_during_tx);
  }
  // Leaves no mode set for later tests in the same process.
  reset_rs485_option();
}

int run(const TempDir& dir, const std::string& args) {
  return run_on_terminal(dir, args).code;
}

TEST(Rs485Option, APortWithoutTheModeIsRefusedWithTheDriversWords) {
  PtyPair pty;
  ASSERT_TRUE(pty.ok());
  TempDir dir;
  EXPECT_EQ(1,
            run(dir, "--rs485=rts-after-send,delay-after=2 " + pty.slave_path() + ":9600,N,8,1"));
  // The whole text is compared, so any further output in err.txt fails the test too.
  EXPECT_EQ(dir.read("err.txt"), "\nRS-485 error\n" + pty.slave_path() +
                                     ": the driver has no RS-485 mode (Inappropriate ioctl for "
                                     "device)\n");
  EXPECT_EQ(pty.receive(300, 1), "");  // nothing was sent

  const std::string sock = dir.path("s.sock");
  // The sleep keeps the accepted connection open while Larkpin decides, so the refusal does not
  // compete with a hang-up.
  SocatProcess server({"UNIX-LISTEN:" + sock, "SYSTEM:sleep 30"});
  // Larkpin must not start before the socket exists, or it would fail on the connection and not on
  // the mode.
  ASSERT_TRUE(SocatProcess::wait_for_path(sock));
  EXPECT_EQ(1, run(dir, "--rs485 unix:" + sock));
  EXPECT_EQ(dir.read("err.txt"), "\nRS-485 error\nunix:" + sock +
                                     ": the port has no RS-485 mode (it is no serial device)\n");
}

}  // namespace
