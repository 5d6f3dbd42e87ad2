// Alt-K on a real port: the keyboard does not wait out the break, and a key
// typed during it goes out after it.
#include <gtest/gtest.h>

#include <chrono>
#include <string>
#include <thread>

#include "line/key_sender.hpp"
#include "line/line_controls.hpp"
#include "line/shared_state.hpp"
#include "platform/dos_port.hpp"
#include "platform/testing/pty_pair.hpp"
#include "tests/support/fake_com.hpp"

namespace {

bool break_on() {
  LINECONTROL line{};
  DosDevIOCtl(&line, nullptr, ASYNC_GETLINECTRL, IOCTL_ASYNC, com_handle);
  return line.fTransBreak != 0;
}

TEST(BreakOnAPty, TheKeyboardDoesNotWaitOutABreakAndAKeyTypedInItGoesAfterIt) {
  const KeepComHandle keep;
  PtyPair pty;
  ASSERT_TRUE(pty.ok());
  USHORT action = 0;
  ASSERT_EQ(DosOpen(pty.port_name().c_str(), &com_handle, &action, 0, 0, OPEN_ACTION_OPEN_IF_EXISTS,
                    OPEN_ACCESS_READWRITE | OPEN_SHARE_DENYREADWRITE, 0),
            0);
  typed_keys_reset();
  ASSERT_FALSE(key_sender_start());
  break_command();  // as Alt-K does
  // The keyboard thread is back while the break is still on (it slept through
  // it before): Alt-X would be answered now.
  const bool on_after_return = break_on();
  const UCHAR key = 'a';
  send_typed_key(&key, 1);
  for (int i = 0; i < 100 && break_on(); ++i)
    std::this_thread::sleep_for(std::chrono::milliseconds(50));
  EXPECT_TRUE(on_after_return);
  EXPECT_FALSE(break_on());  // and it ends on its own
  EXPECT_EQ(pty.receive(5000, 1), "a");
  key_sender_stop();
  DosClose(com_handle);
}

}  // namespace
