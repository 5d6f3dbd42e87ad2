#include "receive/receive_loop.hpp"

#include <algorithm>
#include <cstring>
#include <span>
#include <vector>

#include "line/port_watch.hpp"
#include "line/shared_state.hpp"
#include "line/status_line.hpp"
#include "platform/clock.hpp"
#include "platform/console_print.hpp"
#include "platform/dos_port.hpp"
#include "platform/vio.hpp"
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
void stop_capture(const std::error_code& error) {
  capture_state.on = false;
  capture_state.file.close();
  status_line_set_capture(nullptr);
  out_printf("\r\nCapture write error: %s; capture stopped\r\n", error.message().c_str());
}

// The receive path's own state, used under port_sem: by the receive thread's
// rounds, and by a command that holds the lock (show_host_text) between them.
struct ReceivePath {
  unsigned char buffer[RECEIVE_BUFFER_SIZE];
  bool burst = false;  // the last read filled the buffer
  // What a round is to write to the capture, gathered from its pieces: a kernel
  // read of the port's queue is several 512-byte pieces, and one file write for
  // all of them costs far less than one each. It is written before the round ends.
  std::vector<UCHAR> gathered;
  std::vector<UCHAR> writing;  // the gathered bytes while their write is under way
};
ReceivePath path;

void capture_write(std::span<const UCHAR> bytes) {
  std::size_t written = 0;
  if (const std::error_code ec = capture_state.file.write(bytes, &written)) stop_capture(ec);
}

void capture_gather(USHORT count) {
  const std::span<const UCHAR> bytes = capture_form(path.buffer, count);  // stamped or as is
  path.gathered.insert(path.gathered.end(), bytes.begin(), bytes.end());
}

void capture_flush() {
  if (path.gathered.empty()) return;
  // Taken out before the write: a thread stopped in it (the program's end)
  // leaves nothing that receive_capture_finish would write a second time.
  path.writing.swap(path.gathered);
  if (capture_state.on) capture_write(path.writing);
  path.writing.clear();
}

// One piece of a round: up to 512 bytes read, shown and gathered for the capture.
// Returns the read's result; got is what came.
USHORT receive_piece(USHORT* got) {
  // The round waited for input without the lock; under it the read only takes
  // what is there, so a device that has just gone holds the lock (and Alt-X) for
  // no read time-out.
  const USHORT rc = port_read_arrived(com_handle, path.buffer, RECEIVE_BUFFER_SIZE, got);
  if (rc == 0 && *got > 0) {
    show_received(path.buffer, *got);  // mapped and stamped as the options ask
    if (receive_hooks.share) receive_hooks.share(path.buffer, *got);
    received_tap_put(path.buffer, *got);
    // A running script makes its transfers itself: the host's start is its to see.
    if (receive_hooks.start_watch && !received_tap_is_open())
      receive_hooks.start_watch(path.buffer, *got);
    note_shown(path.buffer, *got);
    if (capture_state.on) capture_gather(*got);
  }
  return rc;
}
}  // namespace

std::size_t com_receive_once(long wait_ms) {
  if (reopen_lost_port()) return 0;
  USHORT got = 0;
  // The lock is taken once something has come, not for a read that waits on an
  // idle line: a command key that takes the port (PgUp, PgDn, Alt-D, an upload's
  // prompt, Alt-X) gets it at once instead of after the read's time-out. After a
  // full read more is most likely there: a burst is read without the looks.
  if (!path.burst) {
    if (port_wait_input(com_handle, wait_ms) == ERROR_SEM_TIMEOUT) return 0;
  }
  port_sem.lock();
  // A command that held the port meanwhile may have taken what had come.
  if (!path.burst && port_wait_input(com_handle, 0) == ERROR_SEM_TIMEOUT) {
    port_sem.unlock();
    return 0;
  }
  // A full piece most likely left more in the port's queue: it is taken in the
  // same round, up to a kernel read's worth, without another wait.
  std::size_t shown = 0;
  USHORT rc = 0;
  for (std::size_t piece = 1;; ++piece) {
    got = 0;
    rc = receive_piece(&got);
    shown += got;
    path.burst = rc == 0 && got == RECEIVE_BUFFER_SIZE;
    if (!path.burst || piece == PIECES_PER_ROUND) break;
    if (port_wait_input(com_handle, 0) == ERROR_SEM_TIMEOUT) {
      path.burst = false;  // the queue and the device are empty: the next round waits unlocked
      break;
    }
  }
  capture_flush();
  received_tap_notify();        // a script's wait wakes once for the round
  if (rc != 0) watch_port(rc);  // says when the device has gone
  port_sem.unlock();
  if (rc != 0) {
    // A port that reports errors (a USB adapter pulled out) would otherwise be
    // read again at once, for ever.
    sleep_for(READ_ERROR_PAUSE);
    return 0;
  }
  return shown;
}

void show_host_text(const unsigned char* bytes, std::size_t n) {
  // Under port_sem the receive thread is between rounds: its buffer is free.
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

void receive_capture_finish() {
  capture_flush();
  capture_state.file.close();
  capture_state.on = false;
}

void com_receive_loop() {
  // Input, a hang-up, the port's close and the thread's suspension each end the
  // wait: an idle line costs no wake-up.
  for (;;) com_receive_once(-1);
}
