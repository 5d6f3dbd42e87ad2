#include "receive/receive_loop.hpp"

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstring>
#include <span>
#include <vector>

#include "line/port_watch.hpp"
#include "line/shared_state.hpp"
#include "line/status_line.hpp"
#include "platform/clock.hpp"
#include "platform/console.hpp"
#include "platform/console_print.hpp"
#include "platform/serial_port.hpp"
#include "receive/capture_file.hpp"
#include "receive/receive_view.hpp"
#include "receive/received_tap.hpp"
#include "receive/start_seen.hpp"

ReceiveHooks receive_hooks = {};

namespace {
constexpr Millis READ_ERROR_PAUSE{1000};
// A round takes at most this many pieces: the port's queue holds 4 KiB, what one
// kernel read brings.
constexpr std::size_t PIECES_PER_ROUND = 8;

// A capture that cannot be written (a full disk, the file-size limit) is
// stopped with one line saying why; what was written stays, and the terminal
// goes on.
void stop_capture(const std::error_code& error) REQUIRES(port_owner) {
  capture_state.on = false;
  capture_state.file.close();
  status_line_set_capture(nullptr);
  out_printf("\r\nCapture write error: %s; capture stopped\r\n", error.message().c_str());
}

// The receive path's own state: its buffers are the port owner's, used by the
// receive thread's rounds and by a command that owns the port (show_host_text)
// between them; burst is the receive thread's alone.
struct ReceivePath {
  unsigned char buffer[RECEIVE_BUFFER_SIZE] GUARDED_BY(port_owner);
  bool burst = false;  // the last read filled the buffer
  // What a round is to write to the capture, gathered from its pieces: a kernel
  // read of the port's queue is several 512-byte pieces, and one file write for
  // all of them costs far less than one each. It is written before the round ends.
  std::vector<UCHAR> gathered GUARDED_BY(port_owner);
  std::vector<UCHAR> writing GUARDED_BY(port_owner);  // the gathered bytes while written
};
ReceivePath path;

void capture_write(std::span<const UCHAR> bytes) REQUIRES(port_owner) {
  std::size_t written = 0;
  if (const std::error_code ec = capture_state.file.write(bytes, &written)) stop_capture(ec);
}

void capture_gather(USHORT count) REQUIRES(port_owner) {
  const std::span<const UCHAR> bytes = capture_form(path.buffer, count);  // stamped or as is
  path.gathered.insert(path.gathered.end(), bytes.begin(), bytes.end());
}

void capture_flush() REQUIRES(port_owner) {
  if (path.gathered.empty()) return;
  // Taken out before the write: a thread stopped in it (the program's end)
  // leaves nothing that receive_capture_finish would write a second time.
  path.writing.swap(path.gathered);
  if (capture_state.on) capture_write(path.writing);
  path.writing.clear();
}

// One piece of a round: up to 512 bytes read, shown and gathered for the capture.
// Returns the read's result; got is what came.
std::error_code receive_piece(USHORT* got) REQUIRES(port_owner) {
  // The round waited for input without the lock; under it the read only takes
  // what is there, so a device that has just gone holds the lock (and Alt-X) for
  // no read time-out.
  const IoResult r =
      port_read(com_handle, {path.buffer, RECEIVE_BUFFER_SIZE}, ReadMode::NO_WAIT, Millis{0});
  *got = static_cast<USHORT>(r.count);
  if (!r.error && *got > 0) {
    show_received(path.buffer, *got);  // mapped and stamped as the options ask
    if (receive_hooks.share) receive_hooks.share(path.buffer, *got);
    received_tap_put(path.buffer, *got);
    // A running script makes its transfers itself: the host's start is its to see.
    if (receive_hooks.start_watch && !received_tap_is_open())
      receive_hooks.start_watch(path.buffer, *got);
    note_shown(path.buffer, *got);
    if (capture_state.on) capture_gather(*got);
  }
  return r.error;
}

// Which of the last typed keys had their echo: bit 0 the latest key, bit 1 the
// one before, and so on; set by whichever thread showed input within
// ECHO_LOOK of the key's write.
constexpr unsigned ECHO_KEYS_MASK = (1u << ECHO_LOOK_KEYS) - 1;
std::atomic<unsigned> echoed_keys{0};
std::atomic<long long> last_key_ms{0};  // PlatformClock, in ms
std::atomic<bool> key_sent{false};      // a key has gone out since the start (or a reset)

long long now_ms() {
  return std::chrono::duration_cast<Millis>(PlatformClock::now().time_since_epoch()).count();
}

void note_input_shown() {
  if (key_sent.load(std::memory_order_relaxed) &&
      now_ms() - last_key_ms.load(std::memory_order_relaxed) <= ECHO_LOOK.count())
    echoed_keys.fetch_or(1, std::memory_order_relaxed);
}

// A new key: it has no echo yet. True when one of the keys before it had.
bool note_key_sent() {
  last_key_ms.store(now_ms(), std::memory_order_relaxed);
  key_sent.store(true, std::memory_order_relaxed);
  unsigned bits = echoed_keys.load(std::memory_order_relaxed);
  while (!echoed_keys.compare_exchange_weak(bits, (bits << 1) & ECHO_KEYS_MASK,
                                            std::memory_order_relaxed)) {
  }
  return (bits & ECHO_KEYS_MASK) != 0;
}
}  // namespace

std::size_t com_receive_arrived() {
  if (port_is_lost()) return 0;
  // A round of the receive thread or a command owns the port: it shows the input.
  if (!port_owner.try_take()) return 0;
  if (port_wait_input(com_handle, Millis{0}) == std::errc::timed_out) {
    port_owner.give_back();
    return 0;
  }
  // One piece: whatever more there is, the receive thread takes after it, in
  // order, since every read and its showing happen with the port owned. A read
  // error is the receive thread's to tell and wait out: its own read meets it
  // again.
  USHORT got = 0;
  (void)receive_piece(&got);
  capture_flush();
  if (got > 0) note_input_shown();
  port_owner.give_back();
  return got;
}

void look_for_echo() {
  if (!note_key_sent()) return;
  if (!port_wait_input_or_key(com_handle, ECHO_LOOK)) (void)com_receive_arrived();
}

void echo_look_reset() {
  echoed_keys = 0;
  key_sent = false;
}

std::size_t com_receive_once(long wait_ms) {
  if (reopen_lost_port()) return 0;
  USHORT got = 0;
  // The lock is taken once something has come, not for a read that waits on an
  // idle line: a command key that takes the port (PgUp, PgDn, Alt-D, an upload's
  // prompt, Alt-X) gets it at once instead of after the read's time-out. After a
  // full read more is most likely there: a burst is read without the looks.
  if (!path.burst) {
    if (port_wait_input(com_handle, Millis{wait_ms}) == std::errc::timed_out) return 0;
  }
  PortOwnership own(port_owner);
  // A command that held the port meanwhile may have taken what had come.
  if (!path.burst && port_wait_input(com_handle, Millis{0}) == std::errc::timed_out) {
    own.give_back();
    return 0;
  }
  // A full piece most likely left more in the port's queue: it is taken in the
  // same round, up to a kernel read's worth, without another wait.
  std::size_t shown = 0;
  std::error_code rc;
  for (std::size_t piece = 1;; ++piece) {
    got = 0;
    rc = receive_piece(&got);
    shown += got;
    path.burst = !rc && got == RECEIVE_BUFFER_SIZE;
    if (!path.burst || piece == PIECES_PER_ROUND) break;
    if (port_wait_input(com_handle, Millis{0}) == std::errc::timed_out) {
      path.burst = false;  // the queue and the device are empty: the next round waits unlocked
      break;
    }
  }
  capture_flush();
  if (shown > 0) note_input_shown();
  received_tap_notify();   // a script's wait wakes once for the round
  if (rc) watch_port(rc);  // says when the device has gone
  own.give_back();
  if (rc) {
    // A port that reports errors (a USB adapter pulled out) would otherwise be
    // read again at once, for ever.
    sleep_for(READ_ERROR_PAUSE);
    return 0;
  }
  return shown;
}

void show_host_text(const unsigned char* bytes, std::size_t n) {
  // Owning the port, this thread has the receive thread between rounds: its buffer is free.
  while (n > 0) {
    const USHORT count = static_cast<USHORT>(n < RECEIVE_BUFFER_SIZE ? n : RECEIVE_BUFFER_SIZE);
    std::memcpy(path.buffer, bytes, count);
    show_received(path.buffer, count);
    received_tap_put(path.buffer, count);  // a script sees the host's text after a transfer
    if (capture_state.on) capture_gather(count);
    bytes += count;
    n -= count;
  }
  capture_flush();
  received_tap_notify();
}

// The receive thread is stopped for good by now, perhaps inside a round that
// owned the port: taking the owner here could wait for ever, and no other
// thread touches the capture any more.
void receive_capture_finish() NO_THREAD_SAFETY_ANALYSIS {
  capture_flush();
  capture_state.file.close();
  capture_state.on = false;
}

void com_receive_loop() {
  // Input, a hang-up, the port's close and the thread's suspension each end the
  // wait: an idle line costs no wake-up.
  for (;;) com_receive_once(-1);
}
