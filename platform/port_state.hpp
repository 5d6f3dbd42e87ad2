// The open ports' table and each port's state, shared by the port operations'
// modules (port_table, port_io, port_queue, port_settings); nothing outside them
// includes it.
#pragma once

#include <atomic>
#include <condition_variable>
#include <cstddef>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "platform/seam/backend.hpp"
#include "platform/serial_port.hpp"

// A serial driver's transmit queue: an upload's 64-byte queued writes are copied
// into it and reach the kernel in writes of many KiB, which cost it far less per
// byte than one small write each.
inline constexpr std::size_t TX_QUEUE_SIZE = 65536;

struct PortState {
  bool is_device = true;       // as the first Port said (the fake is none)
  std::string name;            // as the user gave it: a reopen goes by it
  std::string shown;           // the device as a user knows it (its path)
  std::mutex mu;               // guards every field below but the bytes being written
  std::shared_ptr<Port> port;  // null while the device is gone
  bool may_return = true;      // whether its name can bring the device that went back
  unsigned port_changes = 0;   // counts the device's goings and comings back
  std::string way_in;          // what the device that went said of the way to it
  PortTiming timing = TERMINAL_TIMING;
  LineSettings line{0, FORMAT_8N1, Flow::NONE};
  bool break_on = false;
  ModemLines outputs;  // DTR and RTS as last asked for
  // The settings made since the open, put on the device again by a reopen.
  bool rate_set = false, format_set = false, outputs_set = false, flow_set = false;
  unsigned settings_made = 0;  // counts the settings above, so a reopen sees one made meanwhile
  bool rs485_set = false;      // RS-485 mode taken by the device, put on again by a reopen
  Rs485Mode rs485;
  bool closed = false;
  std::condition_variable lost_cv;  // a wait on a lost port; woken by the close
  // The transmit queue (a ring of TX_QUEUE_SIZE, made at the first queued write).
  std::condition_variable tx_cv;
  bool tx_stop = false;
  std::vector<std::uint8_t> tx;
  std::size_t tx_head = 0, tx_count = 0;
  std::size_t tx_writing = 0;       // bytes from tx_head being written now (one writer at a time)
  bool tx_drop_writing = false;     // ... and that were discarded meanwhile
  bool tx_stalled = false;          // a write without waiting found the device full
  unsigned long long tx_added = 0;  // queued writes put into the queue, counted
  int tx_waiters = 0;               // threads waiting for the queue to move
  std::error_code tx_error;         // a failure the queue met, told by the next queued write
  std::thread worker;
};

// The open port of a handle, or null (a handle never opened, or closed).
std::shared_ptr<PortState> find_port(PortHandle handle);
// Counts the table's changes, so a thread may keep the state it found last until
// the table changes.
unsigned long port_table_changes();

// The device now; null while it is gone.
std::shared_ptr<Port> current_device(PortState& s);

// After a failed call: when the device reports itself gone, the port lets go of
// it at once (see port_reopen).
void drop_if_gone(PortState& s, const std::shared_ptr<Port>& device);

// The result of an operation on a handle that is not open.
[[nodiscard]] inline std::error_code not_open() {
  return port_error(std::errc::bad_file_descriptor);
}

// A chrono time-out as the backend's waits take it (-1: no limit, see limit_ms).
[[nodiscard]] inline long wait_ms(Millis timeout) {
  return limit_ms(timeout);
}

// Waits for the queue to be written (see port_queue.cpp): gives up (false) once
// it has not moved for timeout, or the port is closed.
bool wait_queue_drained(PortState& s, Millis timeout);
// Waits at most timeout for the queue to be empty; false when it is not.
bool wait_queue_empty(PortState& s, Millis timeout);
// Writes from to the device now, within the timing's write time-out, the queue
// left alone.
IoResult write_at_once(PortState& s, std::span<const std::uint8_t> from);
// Ends the queue's writer thread of a port being closed.
void stop_queue_writer(PortState& s);
