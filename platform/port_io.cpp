// Reads and plain writes of a port: the read modes and the timing, applied once
// above every device.
#include "platform/port_state.hpp"
#include "platform/seam/thread_state.hpp"

namespace {

// A read of a port whose device has gone: nothing arrives, and the read time-out
// passes before the error, as on a vanished device.
std::error_code lost_read(PortState& s, Millis timeout) {
  // A zero time-out, which read_as passes for NO_WAIT, skips the wait, so the error comes at once.
  if (timeout.count() != 0) {
    std::unique_lock<std::mutex> lk(s.mu);
    note_waiting_on(&s.lost_cv, &s.mu);
    // Only a closed port or a stop request ends this wait early. A device that comes back
    // meanwhile does not, and the error is returned whichever way the wait ends.
    backend().wait(lk, s.lost_cv, wait_ms(timeout),
                   [&] { return s.closed || stop_requested_here(); });
    note_waiting_on(nullptr, nullptr);
  }
  return port_error(std::errc::io_error);
}

// The shared_ptr keeps the device alive through a blocking read, even if the port's state lets go
// of it meanwhile.
IoResult read_as(PortState& s, std::span<std::uint8_t> into, ReadMode mode, Millis timeout) {
  std::shared_ptr<Port> device = current_device(s);
  if (!device) return {0, lost_read(s, mode == ReadMode::NO_WAIT ? Millis{0} : timeout)};
  IoResult r;
  if (mode != ReadMode::ALL_UNTIL_QUIET) {
    r = device->read_some(into, mode == ReadMode::NO_WAIT ? Millis{0} : timeout);
  } else {
    // Each read_some gets the full time-out again, so it bounds the silence between pieces, not
    // the whole read. With room for 10 bytes and 100 ms, pieces of 4 and 3 bytes followed by
    // silence return 7, about 100 ms after the last piece.
    while (r.count < into.size() && !stop_requested_here()) {
      const IoResult got = device->read_some(into.subspan(r.count), timeout);
      r.count += got.count;
      r.error = got.error;
      if (got.error || got.count == 0) break;
    }
  }
  if (r.error) drop_if_gone(s, device);
  return r;
}

}  // namespace

IoResult port_read(PortHandle handle, std::span<std::uint8_t> into) {
  StopPoints stops;
  std::shared_ptr<PortState> s = find_port(handle);
  if (!s) return {0, not_open()};
  PortTiming timing;
  {
    // The timing is copied and the lock released before the read, which may block; a change made
    // meanwhile counts from the next read.
    std::lock_guard<std::mutex> g(s->mu);
    timing = s->timing;
  }
  return read_as(*s, into, timing.read_mode, timing.read_timeout);
}

IoResult port_read(PortHandle handle, std::span<std::uint8_t> into, ReadMode mode, Millis timeout) {
  StopPoints stops;
  std::shared_ptr<PortState> s = find_port(handle);
  if (!s) return {0, not_open()};
  return read_as(*s, into, mode, timeout);
}

std::error_code port_wait_input(PortHandle handle, Millis timeout) {
  StopPoints stops;
  std::shared_ptr<PortState> s = find_port(handle);
  if (!s) return not_open();
  std::shared_ptr<Port> device = current_device(*s);
  if (!device) return {};  // the read waits and tells that the device has gone
  // False can also mean a stop request or a shut port, so timed_out does not prove that the whole
  // time-out passed.
  return device->wait_input(timeout) ? std::error_code{} : port_error(std::errc::timed_out);
}

std::error_code port_wait_input_or_key(PortHandle handle, Millis timeout) {
  StopPoints stops;
  std::shared_ptr<PortState> s = find_port(handle);
  if (!s) return not_open();
  std::shared_ptr<Port> device = current_device(*s);
  if (!device) return port_error(std::errc::not_supported);
  return backend().wait_input_or_key(*device, timeout);
}

namespace {

// The time-out applies to each write_some, not to the sum. A count of 0 without an error ends the
// loop, so a device that takes 6 of 10 bytes and then none yields 6 and no error.
IoResult write_within(PortState& s, std::span<const std::uint8_t> from, Millis timeout) {
  std::shared_ptr<Port> device = current_device(s);
  // Nothing can go out until the device is back.
  if (!device) return {0, port_error(std::errc::io_error)};
  IoResult r;
  while (r.count < from.size() && !stop_requested_here()) {
    const IoResult put = device->write_some(from.subspan(r.count), timeout);
    r.count += put.count;
    r.error = put.error;
    if (put.error || put.count == 0) break;
  }
  if (r.error) drop_if_gone(s, device);
  return r;
}

}  // namespace

// Unlike port_write, this does not wait for the queue first, so its bytes may overtake queued
// ones.
IoResult write_at_once(PortState& s, std::span<const std::uint8_t> from) {
  Millis timeout;
  {
    std::lock_guard<std::mutex> g(s.mu);
    timeout = s.timing.write_timeout;
  }
  return write_within(s, from, timeout);
}

IoResult port_write(PortHandle handle, std::span<const std::uint8_t> from) {
  StopPoints stops;
  std::shared_ptr<PortState> s = find_port(handle);
  if (!s) return {0, not_open()};
  Millis timeout;
  {
    std::lock_guard<std::mutex> g(s->mu);
    timeout = s->timing.write_timeout;
  }
  if (!wait_queue_drained(*s, timeout)) return {};  // timed out with nothing written
  return write_within(*s, from, timeout);
}

IoResult port_write(PortHandle handle, std::span<const std::uint8_t> from, Millis timeout) {
  StopPoints stops;
  std::shared_ptr<PortState> s = find_port(handle);
  if (!s) return {0, not_open()};
  // A negative limit means waiting without end; here it becomes zero, so this overload never
  // blocks indefinitely.
  if (limit_ms(timeout) < 0) timeout = Millis{0};
  if (!wait_queue_empty(*s, timeout)) return {};  // the queue goes first, within the same time
  return write_within(*s, from, timeout);
}
