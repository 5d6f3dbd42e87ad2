// The port's transmit queue: queued writes, its writer thread, its discard.
#include <algorithm>
#include <cstring>

#include "platform/port_state.hpp"
#include "platform/seam/thread_state.hpp"

namespace {

// The queue is written to the device by the writing thread itself each time this
// much has gathered, and a full queue is emptied this far before the write that
// found it full goes in: the data stays in that thread's cache (no hand-over to
// another core for each chunk), and one system call moves many KiB.
constexpr std::size_t GATHER_BYTES = 32768;
// The writer thread writes what is left once no queued write has come for this
// long (a file's last bytes), ...
constexpr Millis GATHER_TIME{2};
// ... and looks again this often while the device takes nothing.
constexpr Millis WRITE_SLICE{100};

// Copies what fits of from into the queue (mu held); returns the count.
std::size_t tx_append(PortState& s, std::span<const std::uint8_t> from) {
  const std::size_t k = std::min(from.size(), TX_QUEUE_SIZE - s.tx_count);
  std::size_t at = (s.tx_head + s.tx_count) % TX_QUEUE_SIZE;
  for (std::size_t done = 0; done < k;) {
    const std::size_t piece = std::min(k - done, TX_QUEUE_SIZE - at);
    std::memcpy(s.tx.data() + at, from.data() + done, piece);
    done += piece;
    at = (at + piece) % TX_QUEUE_SIZE;
  }
  s.tx_count += k;
  return k;
}

// Hands the queue's first piece (as much as lies in one piece of the ring) to the
// device, waiting up to wait for it to take something (mu held through lk,
// released during the write). A device that fails drops the queue and fails the
// next queued write (tx_error). Returns the bytes it took.
std::size_t write_piece(PortState& s, std::unique_lock<std::mutex>& lk, Millis wait) {
  const std::uint8_t* from = s.tx.data() + s.tx_head;
  const std::size_t n = std::min(s.tx_count, TX_QUEUE_SIZE - s.tx_head);
  s.tx_writing = n;
  std::shared_ptr<Port> device = s.port;
  lk.unlock();
  IoResult put{0, port_error(std::errc::io_error)};
  if (device) put = device->write_some({from, n}, wait);
  if (put.error && device) drop_if_gone(s, device);
  lk.lock();
  const std::size_t done = s.tx_drop_writing ? n : put.count;
  s.tx_head = (s.tx_head + done) % TX_QUEUE_SIZE;
  s.tx_count -= done;
  s.tx_writing = 0;
  s.tx_drop_writing = false;
  if (put.error) {
    s.tx_error = put.error;
    s.tx_head = s.tx_count = 0;
  }
  if (s.tx_waiters > 0) s.tx_cv.notify_all();
  return put.count;
}

// Below this much room a write that has waited WRITE_SLICE goes on waiting.
constexpr std::size_t SLICE_ROOM = 64;

// Puts what fits of from into a queue that is full (mu held), writing the device
// from here meanwhile, as a driver's queue waits for its line: once the queue is
// down to TX_QUEUE_SIZE - GATHER_BYTES (a fast device), or once WRITE_SLICE has
// passed and the bytes fit, or SLICE_ROOM of them do (a slow line: the caller polls
// its Esc that often and writes the rest again, however large its writes are).
// Gives up once the device has taken nothing for WRITE_SLICE, so the caller can
// poll its Esc and write the rest again, or has failed. Returns the bytes put in.
std::size_t put_into_full_queue(PortState& s, std::unique_lock<std::mutex>& lk,
                                std::span<const std::uint8_t> from) {
  const unsigned long long slice = static_cast<unsigned long long>(WRITE_SLICE.count());
  const unsigned long long began = backend().now_ms();
  unsigned long long moved_at = began;
  for (;;) {
    const std::size_t room = TX_QUEUE_SIZE - s.tx_count;
    const bool a_while = backend().now_ms() - began >= slice;
    if (room >= GATHER_BYTES || (room >= std::min(from.size(), SLICE_ROOM) && a_while))
      return tx_append(s, from);
    if (s.closed || stop_requested_here()) return 0;
    if (s.tx_writing == 0) {
      if (write_piece(s, lk, WRITE_SLICE) > 0) moved_at = backend().now_ms();
      if (s.tx_error) return 0;
    } else {
      ++s.tx_waiters;  // the writer thread is writing
      backend().wait(lk, s.tx_cv, wait_ms(WRITE_SLICE),
                     [&] { return s.tx_writing == 0 || s.closed; });
      --s.tx_waiters;
    }
    s.tx_stalled = false;  // the device has been waited for
    if (backend().now_ms() - moved_at >= slice) return 0;
  }
}

// The port's writer for what the queued writes leave: once the queue has had
// nothing new for GATHER_TIME it hands the rest to the device, and goes on for as
// long as the device takes nothing (the queue keeps the bytes, as a driver's
// does) until the queue is empty.
void queue_writer(PortState* s) {
  std::unique_lock<std::mutex> lk(s->mu);
  for (;;) {
    ++s->tx_waiters;  // a write going on when the queue fills up wakes it as it ends
    s->tx_cv.wait(lk, [&] { return (s->tx_count > 0 && s->tx_writing == 0) || s->tx_stop; });
    --s->tx_waiters;
    for (;;) {
      const unsigned long long seen = s->tx_added;
      backend().wait(lk, s->tx_cv, wait_ms(GATHER_TIME), [&] { return s->tx_stop; });
      if (s->tx_stop) return;
      if (s->tx_added == seen) break;
    }
    if (s->tx_count == 0 || s->tx_writing != 0) continue;
    if (write_piece(*s, lk, WRITE_SLICE) > 0) s->tx_stalled = false;
  }
}

}  // namespace

bool wait_queue_drained(PortState& s, Millis timeout) {
  std::unique_lock<std::mutex> lk(s.mu);
  if (s.tx_count == 0) return true;
  for (;;) {
    const std::size_t before = s.tx_count;
    ++s.tx_waiters;
    backend().wait(lk, s.tx_cv, wait_ms(timeout), [&] {
      return s.tx_count == 0 || s.tx_count != before || s.closed || stop_requested_here();
    });
    --s.tx_waiters;
    if (s.tx_count == 0) return true;
    if (s.tx_count == before || s.closed || stop_requested_here()) return false;
  }
}

bool wait_queue_empty(PortState& s, Millis timeout) {
  std::unique_lock<std::mutex> lk(s.mu);
  if (s.tx_count == 0) return true;
  ++s.tx_waiters;
  backend().wait(lk, s.tx_cv, wait_ms(timeout),
                 [&] { return s.tx_count == 0 || s.closed || stop_requested_here(); });
  --s.tx_waiters;
  return s.tx_count == 0;
}

void stop_queue_writer(PortState& s) {
  {
    std::lock_guard<std::mutex> g(s.mu);
    s.tx_stop = true;
    s.tx_cv.notify_all();
  }
  if (s.worker.joinable()) s.worker.join();
}

IoResult port_write_queued(PortHandle handle, std::span<const std::uint8_t> from) {
  StopPoints stops;
  // An upload makes one of these for each 64-byte chunk: the port's state is
  // kept from one to the next while the table stays as it was. A port's state
  // holds nothing that its close does not let go of itself, so keeping it a
  // while after a close costs nothing.
  struct Kept {
    PortHandle handle = PortHandle::NONE;
    unsigned long changes = 0;
    std::shared_ptr<PortState> s;
  };
  static thread_local Kept kept;
  const unsigned long changes = port_table_changes();
  if (kept.handle != handle || kept.changes != changes) kept = {handle, changes, find_port(handle)};
  PortState* s = kept.s.get();
  if (!s) return {0, not_open()};
  // One lock for the whole write: an upload makes one of these for each chunk.
  std::unique_lock<std::mutex> lk(s->mu);
  if (!s->is_device || !s->port) {
    lk.unlock();
    // The fake device and a port whose device has gone finish the write here,
    // which keeps fake runs deterministic.
    return write_at_once(*s, from);
  }
  // The write is copied into the queue, as a driver takes it, and is done once it
  // is all there. The queue goes to the device from here each time GATHER_BYTES
  // have gathered, and a write that finds it full waits for room.
  if (s->tx_error) {
    const std::error_code error = s->tx_error;
    s->tx_error.clear();
    return {0, error};
  }
  if (s->tx.empty()) s->tx.resize(TX_QUEUE_SIZE);
  if (!s->worker.joinable()) s->worker = std::thread(queue_writer, s);
  const bool was_empty = s->tx_count == 0;
  std::size_t put = tx_append(*s, from);
  if (put < from.size()) put += put_into_full_queue(*s, lk, from.subspan(put));
  ++s->tx_added;
  // Without waiting: a device that is full is waited for when the queue is.
  if (s->tx_count >= GATHER_BYTES && s->tx_writing == 0 && !s->tx_stalled)
    s->tx_stalled = write_piece(*s, lk, Millis{0}) == 0;
  // The writer thread, which sleeps on an empty queue, takes what is left at the end.
  if (was_empty && s->tx_count > 0) s->tx_cv.notify_all();
  const std::error_code error = s->tx_error;
  s->tx_error.clear();
  return {put, error};
}

PortResult<std::size_t> port_queued(PortHandle handle) {
  std::shared_ptr<PortState> s = find_port(handle);
  if (!s) return {0, not_open()};
  std::lock_guard<std::mutex> g(s->mu);
  return {s->tx_count, {}};
}

bool port_queues_writes(PortHandle handle) {
  std::shared_ptr<PortState> s = find_port(handle);
  if (!s) return false;
  std::lock_guard<std::mutex> g(s->mu);
  return s->is_device && s->port;
}

std::error_code port_discard_output(PortHandle handle) {
  std::shared_ptr<PortState> s = find_port(handle);
  if (!s) return not_open();
  std::lock_guard<std::mutex> g(s->mu);
  // The piece the writer thread is writing now is the device's: what the device
  // takes of it goes out, the rest is dropped once the write returns.
  s->tx_count = s->tx_writing;
  s->tx_drop_writing = s->tx_writing != 0;
  if (s->tx_count == 0) s->tx_head = 0;
  s->tx_cv.notify_all();
  return {};
}
