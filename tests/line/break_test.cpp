// Alt-K on a real port: the keyboard does not wait out the break, and a key
// typed during it goes out after it.
#include <gtest/gtest.h>

#include <chrono>
#include <string>
#include <thread>

#include "line/key_sender.hpp"
#include "line/line_controls.hpp"
#include "line/shared_state.hpp"
#include "platform/testing/pty_pair.hpp"
#include "tests/support/fake_com.hpp"

namespace {

bool break_on() {
  return port_break_on(com_handle).value;
}

TEST(BreakOnAPty, TheKeyboardDoesNotWaitOutABreakAndAKeyTypedInItGoesAfterIt) {
  const KeepComHandle keep;
  PtyPair pty;
  ASSERT_TRUE(pty.ok());
  ASSERT_FALSE(open_port_as(pty.port_name().c_str(), &com_handle));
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
  (void)port_close(com_handle);
}

}  // namespace
