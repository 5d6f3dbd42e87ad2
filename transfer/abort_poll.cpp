#include "transfer/abort_poll.hpp"

#include "core/shared_state.hpp"
#include "platform/dos_kernel.hpp"
#include "platform/dos_port.hpp"
#include "platform/vio.hpp"

namespace {
DCBINFO drain_dcb;
}

USHORT escape_pressed() {
  for (;;) {
    KBDKEYINFO key{};
    if (KbdCharIn(&key, IO_NOWAIT, 0) != 0) return 0;
    if (!(key.fbStatus & (KBDTRF_FINAL_CHAR_IN | KBDTRF_INTERIM_CHAR_IN))) return 0;
    if (!(key.fbStatus & KBDTRF_FINAL_CHAR_IN)) continue;
    if (key.chChar != 0x1B) continue;
    KbdFlushBuffer(0);
    return 1;
  }
}

void drain_input() {
  DosDevIOCtl(&drain_dcb, nullptr, ASYNC_GETDCBINFO, IOCTL_ASYNC, com_handle);
  const UCHAR saved_mode = drain_dcb.fbTimeout;
  const USHORT saved_timeout = drain_dcb.usReadTimeout;
  drain_dcb.fbTimeout = static_cast<UCHAR>((drain_dcb.fbTimeout & ~0x06) | 0x04);
  drain_dcb.usReadTimeout = DRAIN_TIMEOUT;
  DosDevIOCtl(nullptr, &drain_dcb, ASYNC_SETDCBINFO, IOCTL_ASYNC, com_handle);
  UCHAR byte;
  USHORT got = 0;
  // Bounded, so that a line that never falls quiet cannot hold the command.
  const ULONG start = clock_ms();
  while (DosRead(com_handle, &byte, 1, &got) == 0 && got == 1 &&
         clock_ms() - start < DRAIN_LIMIT_MS) {
  }
  drain_dcb.fbTimeout = saved_mode;
  drain_dcb.usReadTimeout = saved_timeout;
  DosDevIOCtl(nullptr, &drain_dcb, ASYNC_SETDCBINFO, IOCTL_ASYNC, com_handle);
}
