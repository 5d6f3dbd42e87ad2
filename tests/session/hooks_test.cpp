// The program's top wires the layers together: what a receive round shows
// reaches the auto-start's watch, and every command key has its command.
#include "session/hooks.hpp"

#include <gtest/gtest.h>

#include <string>

#include "keys/keyboard_loop.hpp"
#include "keys/zmodem_auto.hpp"
#include "line/shared_state.hpp"
#include "options/session_options.hpp"
#include "platform/fake/fake_backend.hpp"
#include "receive/capture_file.hpp"
#include "receive/receive_loop.hpp"
#include "tests/support/fake_com.hpp"
#include "transfer/zmodem/zmodem_wire.hpp"

namespace {

TEST(Hooks, ARoundReachesTheAutoStartAndEveryCommandKeyHasItsCommand) {
  FakePlatform p;
  FakePort& port = p.fake.add_port("COM1");
  ASSERT_FALSE(open_port_as("COM1", &com_handle));
  capture_state.on = false;
  install_hooks();
  const struct {
    const char* name;
    bool set;
  } hooks[] = {
      {"dial", command_keys.dial != nullptr},
      {"receive", command_keys.receive != nullptr},
      {"send", command_keys.send != nullptr},
      {"upload", command_keys.upload != nullptr},
      {"settings", command_keys.settings != nullptr},
      {"thread_start", command_keys.thread_start != nullptr},
      {"zmodem_start", command_keys.zmodem_start != nullptr},
      {"share", receive_hooks.share != nullptr},
      {"start_watch", receive_hooks.start_watch != nullptr},
  };
  for (const auto& h : hooks) EXPECT_TRUE(h.set) << h.name;

  // The host's sz asks: the round that shows it leaves a start due at once.
  ZOut out;
  const UCHAR hdr[4] = {0, 0, 0, 0};
  zm_hex_header(out, ZRQINIT, hdr);
  ASSERT_EQ(zmodem_start_wait_ms(), -1) << "no start waits before the round";
  port.send(std::string(reinterpret_cast<const char*>(out.bytes), out.len));
  EXPECT_EQ(com_receive_once(0), out.len);
  EXPECT_EQ(zmodem_start_wait_ms(), 0);

  // The start is dropped unrun, and the hooks are left as a test finds them.
  session_options.zmodem_auto_start = false;
  zmodem_start_command();
  session_options.zmodem_auto_start = true;
  command_keys = CommandKeys{};
  receive_hooks = ReceiveHooks{};
  (void)port_close(com_handle);
}

}  // namespace
