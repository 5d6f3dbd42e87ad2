// The open ports: open, close, the table, the device's name, state and failures.
#include <algorithm>
#include <array>
#include <atomic>
#include <mutex>

#include "platform/port_state.hpp"
#include "platform/seam/thread_state.hpp"

namespace {

constexpr std::size_t MAX_PORTS = 16;
std::mutex table_mu;
std::array<std::shared_ptr<PortState>, MAX_PORTS> table;
std::atomic<unsigned long> table_changes{0};

std::size_t slot_of(PortHandle handle) {
  return static_cast<std::size_t>(handle);
}

}  // namespace

std::shared_ptr<PortState> find_port(PortHandle handle) {
  const std::size_t slot = slot_of(handle);
  if (slot == 0 || slot > MAX_PORTS) return nullptr;
  std::lock_guard<std::mutex> g(table_mu);
  return table[slot - 1];
}

unsigned long port_table_changes() {
  return table_changes.load();
}

std::shared_ptr<Port> current_device(PortState& s) {
  std::lock_guard<std::mutex> g(s.mu);
  return s.port;
}

// Closing the device frees its name, so a USB adapter plugged in again comes back
// under the same one (and a pty's number is free for the next terminal made,
// which is never taken for the one that went: see port_reopen); the calls still
// blocked on it are woken.
void drop_if_gone(PortState& s, const std::shared_ptr<Port>& device) {
  if (!device->status().gone) return;
  {
    std::lock_guard<std::mutex> g(s.mu);
    if (s.port == device) {
      s.port.reset();
      s.may_return = device->may_return();
      s.way_in = device->way_in();
      ++s.port_changes;
    }
    s.lost_cv.notify_all();  // a wait for the lines' change
  }
  device->shut();
}

PortResult<PortHandle> port_open(const char* name) {
  StopPoints stops;
  note_port_failure(PortFailure{});
  std::error_code error = port_error(std::errc::no_such_file_or_directory);
  std::unique_ptr<Port> device = backend().open_port(name, &error);
  if (!device) return {PortHandle::NONE, error};
  auto s = std::make_shared<PortState>();
  s->is_device = device->is_device();
  s->name = name;
  s->shown = device->device_path();
  if (s->shown.empty()) s->shown = name;
  s->port = std::move(device);
  std::lock_guard<std::mutex> g(table_mu);
  for (std::size_t i = 0; i < MAX_PORTS; ++i) {
    if (!table[i]) {
      table[i] = std::move(s);
      ++table_changes;
      return {static_cast<PortHandle>(i + 1), {}};
    }
  }
  return {PortHandle::NONE, port_error(std::errc::too_many_files_open)};
}

std::error_code port_close(PortHandle handle) {
  std::shared_ptr<PortState> s;
  {
    std::lock_guard<std::mutex> g(table_mu);
    const std::size_t slot = slot_of(handle);
    if (slot == 0 || slot > MAX_PORTS || !table[slot - 1]) return not_open();
    s = std::move(table[slot - 1]);
    ++table_changes;
  }
  std::shared_ptr<Port> device;
  {
    std::lock_guard<std::mutex> g(s->mu);
    s->closed = true;
    device = std::move(s->port);
    s->lost_cv.notify_all();
  }
  if (device) device->shut();
  stop_queue_writer(*s);
  return {};
}

const PortFailure& port_failure() {
  return last_port_failure();
}

std::string port_open_detail() {
  const PortFailure& failure = last_port_failure();
  return failure.reason.empty() ? std::string() : failure.path + ": " + failure.reason;
}

PortResult<std::string> port_device_name(PortHandle handle) {
  std::shared_ptr<PortState> s = find_port(handle);
  if (!s) return {{}, not_open()};
  return {s->shown, {}};
}

PortResult<PortStatus> port_status(PortHandle handle) {
  StopPoints stops;
  std::shared_ptr<PortState> s = find_port(handle);
  if (!s) return {{}, not_open()};
  std::shared_ptr<Port> device = current_device(*s);
  if (!device) return {PortStatus{.gone = true}, {}};
  const PortStatus status = device->status();
  if (status.gone) drop_if_gone(*s, device);
  return {status, {}};
}
