#include "platform/vio.hpp"

#include "platform/seam/backend.hpp"
#include "platform/seam/thread_state.hpp"

USHORT KbdCharIn(KBDKEYINFO* key, USHORT wait, USHORT /*kbd_handle*/) {
  ParkOnExit park;
  return backend().key_in(key, wait == IO_WAIT);
}

USHORT KbdFlushBuffer(USHORT /*kbd_handle*/) {
  backend().key_flush();
  return NO_ERROR;
}

USHORT KbdCharInOrWake(KBDKEYINFO* key, long timeout_ms) {
  ParkOnExit park;
  return backend().key_in_or_wake(key, timeout_ms);
}

USHORT KbdWake() {
  backend().key_wake();
  return NO_ERROR;
}
