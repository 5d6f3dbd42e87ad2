#include "core/receive_loop.hpp"

#include "core/port_watch.hpp"
#include "core/shared_state.hpp"
#include "platform/dos_kernel.hpp"
#include "platform/dos_port.hpp"
#include "platform/vio.hpp"

namespace {
unsigned char receive_buffer[RECEIVE_BUFFER_SIZE];
constexpr ULONG READ_ERROR_PAUSE_MS = 1000;
}  // namespace

std::size_t com_receive_once() {
  USHORT got = 0;
  DosSemRequest(port_sem, -1);
  const USHORT rc = DosRead(com_handle, receive_buffer, RECEIVE_BUFFER_SIZE, &got);
  if (rc == 0 && got > 0) {
    VioWrtTTY(reinterpret_cast<const char*>(receive_buffer), got, 0);
    if (capture_on == 1) {
      USHORT written;
      DosWrite(capture_handle, receive_buffer, got, &written);
    }
  }
  if (rc != 0) watch_port(rc);  // says when the device has gone, and reopens it
  DosSemClear(port_sem);
  if (rc != 0) {
    // A port that reports errors (a USB adapter pulled out) would otherwise be
    // read again at once, for ever.
    DosSleep(READ_ERROR_PAUSE_MS);
    return 0;
  }
  return got;
}

void com_receive_loop() {
  for (;;) com_receive_once();
}
