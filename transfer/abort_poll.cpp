#include "transfer/abort_poll.hpp"

#include "line/shared_state.hpp"
#include "platform/clock.hpp"
#include "platform/dos_port.hpp"
#include "platform/keyboard.hpp"
#include "platform/vio.hpp"
#include "receive/receive_loop.hpp"

namespace {
DCBINFO drain_dcb;
UCHAR answers[64];

constexpr UCHAR ACK = 0x06, NAK = 0x15, CAN = 0x18, BS = 0x08;

bool plain_answer(UCHAR b) {
  return b == ACK || b == NAK || b == CAN || b == BS;
}

// A start character is a byte of its own, sent between pauses; a 'C' that a
// letter follows begins the host's text ("Cancelled").
bool transfer_byte(const UCHAR* bytes, USHORT i, USHORT n, bool starts) {
  const UCHAR b = bytes[i];
  if (plain_answer(b)) return true;
  if (!starts || (b != 'C' && b != 'G')) return false;
  if (i + 1 == n) return true;
  const UCHAR next = bytes[i + 1];
  return plain_answer(next) || next == 'C' || next == 'G';
}

// Sets the drain's read mode and time-out; returns the block to put back.
DCBINFO begin_drain(USHORT timeout) {
  DosDevIOCtl(&drain_dcb, nullptr, ASYNC_GETDCBINFO, IOCTL_ASYNC, com_handle);
  const DCBINFO saved = drain_dcb;
  drain_dcb.fbTimeout = static_cast<UCHAR>((drain_dcb.fbTimeout & ~0x06) | 0x04);
  drain_dcb.usReadTimeout = timeout;
  DosDevIOCtl(nullptr, &drain_dcb, ASYNC_SETDCBINFO, IOCTL_ASYNC, com_handle);
  return saved;
}
}  // namespace

USHORT escape_pressed() {
  for (;;) {
    const std::optional<KBDKEYINFO> key = read_key(KeyWait::no_wait);
    if (!key || !(key->fbStatus & (KBDTRF_FINAL_CHAR_IN | KBDTRF_INTERIM_CHAR_IN))) return 0;
    if (!(key->fbStatus & KBDTRF_FINAL_CHAR_IN)) continue;
    if (key->chChar != 0x1B) continue;
    flush_keys();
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
  const TimePoint start = PlatformClock::now();
  while (DosRead(com_handle, &byte, 1, &got) == 0 && got == 1 &&
         PlatformClock::now() - start < Millis(DRAIN_LIMIT_MS)) {
  }
  drain_dcb.fbTimeout = saved_mode;
  drain_dcb.usReadTimeout = saved_timeout;
  DosDevIOCtl(nullptr, &drain_dcb, ASYNC_SETDCBINFO, IOCTL_ASYNC, com_handle);
}

USHORT count_answers(const UCHAR* bytes, USHORT n, bool starts) {
  USHORT i = 0;
  while (i < n && transfer_byte(bytes, i, n, starts)) ++i;
  return i;
}

void drain_answers(bool starts, USHORT quiet_hundredths) {
  DCBINFO saved = begin_drain(quiet_hundredths);
  const TimePoint start = PlatformClock::now();
  USHORT got = 0;
  while (DosRead(com_handle, answers, sizeof answers, &got) == 0 && got > 0) {
    const USHORT i = count_answers(answers, got, starts);
    if (i < got) {
      show_host_text(answers + i, got - i);
      break;
    }
    if (PlatformClock::now() - start >= Millis(DRAIN_LIMIT_MS)) break;
  }
  DosDevIOCtl(nullptr, &saved, ASYNC_SETDCBINFO, IOCTL_ASYNC, com_handle);
}
