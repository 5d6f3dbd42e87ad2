// A port's settings, modem lines, BREAK and RS-485, and its reopen after the
// device went, which puts them all on again.
#include "platform/port_state.hpp"
#include "platform/seam/thread_state.hpp"

namespace {

// Records a setting made (or, while the device is gone, only kept) for the reopen.
template <class Record>
std::error_code keep_setting(PortState& s, std::error_code error, Record record) {
  if (error) return error;
  std::lock_guard<std::mutex> g(s.mu);
  record(s);
  ++s.settings_made;
  return {};
}

}  // namespace

std::error_code port_set_rate(PortHandle handle, std::uint32_t bps) {
  StopPoints stops;
  std::shared_ptr<PortState> s = find_port(handle);
  if (!s) return not_open();
  if (bps == 0) return port_error(std::errc::invalid_argument);
  // While the device is gone a setting is only kept, for the reopen.
  std::shared_ptr<Port> device = current_device(*s);
  return keep_setting(*s, device ? device->set_bit_rate(bps) : std::error_code{},
                      [&](PortState& k) {
                        k.line.rate = bps;
                        k.rate_set = true;
                      });
}

std::error_code port_set_format(PortHandle handle, const LineFormat& format) {
  StopPoints stops;
  std::shared_ptr<PortState> s = find_port(handle);
  if (!s) return not_open();
  if (format.data_bits < 5 || format.data_bits > 8) return port_error(std::errc::invalid_argument);
  std::shared_ptr<Port> device = current_device(*s);
  return keep_setting(*s, device ? device->set_format(format) : std::error_code{},
                      [&](PortState& k) {
                        k.line.format = format;
                        k.format_set = true;
                      });
}

std::error_code port_set_flow(PortHandle handle, Flow flow) {
  StopPoints stops;
  std::shared_ptr<PortState> s = find_port(handle);
  if (!s) return not_open();
  std::shared_ptr<Port> device = current_device(*s);
  return keep_setting(*s, device ? device->set_flow(flow) : std::error_code{}, [&](PortState& k) {
    k.line.flow = flow;
    k.flow_set = true;
  });
}

PortResult<LineSettings> port_line(PortHandle handle) {
  std::shared_ptr<PortState> s = find_port(handle);
  if (!s) return {{}, not_open()};
  std::lock_guard<std::mutex> g(s->mu);
  return {s->line, {}};
}

std::error_code port_set_timing(PortHandle handle, const PortTiming& timing) {
  std::shared_ptr<PortState> s = find_port(handle);
  if (!s) return not_open();
  std::lock_guard<std::mutex> g(s->mu);
  s->timing = timing;
  return {};
}

PortResult<PortTiming> port_timing(PortHandle handle) {
  std::shared_ptr<PortState> s = find_port(handle);
  if (!s) return {{}, not_open()};
  std::lock_guard<std::mutex> g(s->mu);
  return {s->timing, {}};
}

std::error_code port_set_outputs(PortHandle handle, ModemLines lines) {
  StopPoints stops;
  std::shared_ptr<PortState> s = find_port(handle);
  if (!s) return not_open();
  std::shared_ptr<Port> device = current_device(*s);
  return keep_setting(*s, device ? device->set_outputs(lines.outputs()) : std::error_code{},
                      [&](PortState& k) {
                        k.outputs = lines.outputs();
                        k.outputs_set = true;
                      });
}

PortResult<ModemLines> port_outputs(PortHandle handle) {
  std::shared_ptr<PortState> s = find_port(handle);
  if (!s) return {{}, not_open()};
  std::shared_ptr<Port> device = current_device(*s);
  if (device && !device->controls_lines()) return {{}, port_error(std::errc::not_supported)};
  std::lock_guard<std::mutex> g(s->mu);
  return {s->outputs, {}};
}

PortResult<ModemLines> port_inputs(PortHandle handle) {
  StopPoints stops;
  std::shared_ptr<PortState> s = find_port(handle);
  if (!s) return {{}, not_open()};
  std::shared_ptr<Port> device = current_device(*s);
  if (!device) return {};  // nothing is known of a device that has gone
  return device->modem_inputs();
}

std::error_code port_set_break(PortHandle handle, bool on) {
  StopPoints stops;
  std::shared_ptr<PortState> s = find_port(handle);
  if (!s) return not_open();
  std::shared_ptr<Port> device = current_device(*s);
  if (!device) return port_error(std::errc::io_error);  // a break is on the line now or never
  const std::error_code error = device->set_break(on);
  if (!error) {
    std::lock_guard<std::mutex> g(s->mu);
    s->break_on = on;
  }
  return error;
}

PortResult<bool> port_break_on(PortHandle handle) {
  std::shared_ptr<PortState> s = find_port(handle);
  if (!s) return {false, not_open()};
  std::lock_guard<std::mutex> g(s->mu);
  return {s->break_on, {}};
}

std::error_code port_set_rs485(PortHandle handle, const Rs485Mode& mode) {
  StopPoints stops;
  std::shared_ptr<PortState> s = find_port(handle);
  if (!s) return not_open();
  std::shared_ptr<Port> device = current_device(*s);
  if (!device) return port_error(std::errc::io_error);
  const std::error_code error = device->set_rs485(mode);
  if (!error) {
    std::lock_guard<std::mutex> g(s->mu);
    s->rs485_set = true;
    s->rs485 = mode;
  }
  return error;
}

std::error_code port_wait_lines(PortHandle handle, Millis timeout) {
  StopPoints stops;
  std::shared_ptr<PortState> s = find_port(handle);
  if (!s) return not_open();
  unsigned changes;
  {
    std::lock_guard<std::mutex> g(s->mu);
    changes = s->port_changes;
  }
  const std::error_code not_supported = port_error(std::errc::not_supported);
  if (std::shared_ptr<Port> device = current_device(*s)) {
    const std::error_code told = device->wait_modem_change(timeout);
    if (told != not_supported) return told;
    if (!device->modem_inputs().error) return not_supported;  // to be read
  }
  // Lines that cannot be read (a pseudo-terminal, raw TCP), or none while the
  // device is away: only the device's going or coming back changes them. The
  // wait holds no reference to the device, which is let go at once when it goes.
  std::unique_lock<std::mutex> lk(s->mu);
  note_waiting_on(&s->lost_cv, &s->mu);
  const bool changed = backend().wait(lk, s->lost_cv, wait_ms(timeout), [&] {
    return s->port_changes != changes || s->closed || stop_requested_here();
  });
  note_waiting_on(nullptr, nullptr);
  return changed && !stop_requested_here() ? std::error_code{} : port_error(std::errc::timed_out);
}

namespace {

// Puts the settings made since the open on a freshly opened device, in the order
// the line set-up makes them; *made tells which settings they were.
std::error_code apply_settings(PortState& s, Port& device, unsigned* made) {
  bool rate_set, format_set, outputs_set, flow_set;
  LineSettings line;
  ModemLines outputs;
  {
    std::lock_guard<std::mutex> g(s.mu);
    rate_set = s.rate_set, format_set = s.format_set, outputs_set = s.outputs_set;
    flow_set = s.flow_set, line = s.line, outputs = s.outputs;
    *made = s.settings_made;
  }
  std::error_code error;
  if (rate_set) error = device.set_bit_rate(line.rate);
  if (!error && format_set) error = device.set_format(line.format);
  if (!error && outputs_set) error = device.set_outputs(outputs);
  if (!error && flow_set) error = device.set_flow(line.flow);
  return error;
}

}  // namespace

std::error_code port_reopen(PortHandle handle) {
  StopPoints stops;
  std::shared_ptr<PortState> s = find_port(handle);
  if (!s) return not_open();
  if (current_device(*s)) return {};
  bool may_return;
  std::string way_in;
  {
    std::lock_guard<std::mutex> g(s->mu);
    may_return = s->may_return;
    way_in = s->way_in;
  }
  if (!may_return) {
    PortFailure gone;
    gone.kind = PortFailureKind::GONE_FOR_GOOD;
    gone.path = s->shown;
    note_port_failure(gone);
    return port_error(std::errc::permission_denied);
  }
  std::error_code error = port_error(std::errc::no_such_file_or_directory);
  std::shared_ptr<Port> device = backend().reopen_port(s->name.c_str(), way_in, &error);
  if (!device) return error;
  // The reopen runs without the caller's port lock, so a command may change a
  // setting meanwhile (kept only, while there is no device): then they are all
  // put on again.
  for (;;) {
    unsigned made = 0;
    error = apply_settings(*s, *device, &made);
    if (!error && s->rs485_set) error = device->set_rs485(s->rs485);
    if (error) {
      device->shut();
      return error;
    }
    std::lock_guard<std::mutex> g(s->mu);
    if (s->closed) return not_open();
    if (s->settings_made != made) continue;
    s->port = std::move(device);
    s->tx_error.clear();  // the failure of the device that went
    ++s->port_changes;
    s->lost_cv.notify_all();
    return {};
  }
}
