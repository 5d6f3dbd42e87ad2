/*
 * Polls the keyboard for Esc and empties the port once a transfer has ended or been cancelled. One
 * drain throws away whatever it reads; the other sorts each read through count_answers, so bytes a
 * caller already holds can be judged by the same test.
 */
#include "transfer/abort_poll.hpp"

#include "line/shared_state.hpp"
#include "platform/clock.hpp"
#include "platform/console.hpp"
#include "platform/keyboard.hpp"
#include "receive/receive_loop.hpp"

namespace {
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
  // What follows is not known yet, so a 'C' that ends the read counts as standing alone. With
  // starts true, "CCa" counts 1: the first 'C' precedes another, the second begins text.
  if (i + 1 == n) return true;
  const UCHAR next = bytes[i + 1];
  return plain_answer(next) || next == 'C' || next == 'G';
}

}  // namespace

USHORT escape_pressed() {
  for (;;) {
    const std::optional<KBDKEYINFO> key = read_key(KeyWait::no_wait);
    if (!key || !(key->fbStatus & (KBDTRF_FINAL_CHAR_IN | KBDTRF_INTERIM_CHAR_IN))) return 0;
    // An interim character is not finished yet, so the loop takes the next key instead of
    // comparing it.
    if (!(key->fbStatus & KBDTRF_FINAL_CHAR_IN)) continue;
    if (key->chChar != 0x1B) continue;
    flush_keys();
    return 1;
  }
}

void drain_input() {
  std::uint8_t byte;
  // Bounded, so that a line that never falls quiet cannot hold the command.
  const TimePoint start = PlatformClock::now();
  for (;;) {
    const IoResult r = port_read(com_handle, {&byte, 1}, ReadMode::ANY, DRAIN_TIMEOUT);
    // The limit is tested only after a read returns, so the drain can outlast it by one read
    // time-out.
    if (r.error || r.count != 1 || PlatformClock::now() - start >= Millis(DRAIN_LIMIT_MS)) break;
  }
}

USHORT count_answers(const UCHAR* bytes, USHORT n, bool starts) {
  USHORT i = 0;
  while (i < n && transfer_byte(bytes, i, n, starts)) ++i;
  return i;
}

void drain_answers(bool starts, Millis quiet) REQUIRES(port_owner) {
  const TimePoint start = PlatformClock::now();
  for (;;) {
    const IoResult r = port_read(com_handle, answers, ReadMode::ANY, quiet);
    if (r.error || r.count == 0) break;
    const auto got = static_cast<USHORT>(r.count);
    const USHORT i = count_answers(answers, got, starts);
    if (i < got) {
      show_host_text(answers + i, got - i);
      break;
    }
    if (PlatformClock::now() - start >= Millis(DRAIN_LIMIT_MS)) break;
  }
}
