#include "tests/support/fake_com.hpp"

#include "line/key_sender.hpp"
#include "line/line_setup.hpp"
#include "line/shared_state.hpp"
#include "platform/dos_port.hpp"

FakePort& open_fake_com1(FakeBackend& fake) {
  FakePort& port = fake.add_port("COM1");
  USHORT action;
  DosOpen("COM1", &com_handle, &action, 0, 0, OPEN_ACTION_OPEN_IF_EXISTS,
          OPEN_ACCESS_READWRITE | OPEN_SHARE_DENYREADWRITE, 0);
  setup_line(9600, 'N', 8, 1);
  typed_keys_reset();  // no key left waiting by a test before
  port.requests.clear();
  port.dcbs.clear();
  return port;
}

KeepComHandle::KeepComHandle() : saved_(com_handle) {}
KeepComHandle::~KeepComHandle() {
  com_handle = saved_;
}
