#include "line/line_controls.hpp"

#include <mutex>

#include "line/key_sender.hpp"
#include "line/shared_state.hpp"
#include "line/status_line.hpp"
#include "platform/clock.hpp"
#include "platform/console_print.hpp"
#include "platform/thread.hpp"

namespace {

std::mutex watch_mu;
std::string shown_lines;
bool shown_once = false;

void modem_watch_loop() {
  modem_watch_once();
  for (;;) modem_watch_step();
}

}  // namespace

bool modem_watch_step() {
  // Lines whose changes the port tells (a server's notice, a driver's), or
  // that cannot be read at all, are waited for without waking; only a device
  // that cannot tell its changes is polled.
  if (port_wait_lines(com_handle, NO_TIME_LIMIT) == std::errc::not_supported)
    sleep_for(MODEM_WATCH_POLL);
  return modem_watch_once();
}

std::error_code send_break(Millis ms) {
  if (const std::error_code e = port_set_break(com_handle, true)) return e;
  modem_watch_once();
  sleep_for(ms);
  const std::error_code e = port_set_break(com_handle, false);
  modem_watch_once();
  return e;
}

namespace {

void end_break() {
  (void)port_set_break(com_handle, false);
  modem_watch_once();
}

}  // namespace

std::error_code start_break() {
  if (const std::error_code e = port_set_break(com_handle, true)) return e;
  modem_watch_once();
  // The keyboard does not wait out the break: Alt-X answers while it is on.
  typed_keys_line_pause(BREAK_MS, end_break);
  return {};
}

void break_command() {
  const std::error_code e = start_break();
  if (!e)
    out_printf("\r\nBREAK sent\r\n");
  else if (e == std::errc::not_supported)
    out_printf("\r\nBREAK: %s\r\n", NOT_POSSIBLE_TEXT);
  else
    out_printf("\r\nBREAK: %s\r\n", e.message().c_str());
}

std::error_code set_control_line(ModemLine line, bool on) {
  const PortResult<ModemLines> now = port_outputs(com_handle);
  if (now.error) return now.error;
  const std::error_code e = port_set_outputs(com_handle, now.value.with(line, on));
  modem_watch_once();
  return e;
}

std::error_code toggle_control_line(ModemLine line) {
  const PortResult<ModemLines> now = port_outputs(com_handle);
  if (now.error) return now.error;
  return set_control_line(line, !now.value.has(line));
}

std::error_code pulse_control_lines(Millis ms) {
  if (const PortResult<ModemLines> now = port_outputs(com_handle); now.error) return now.error;
  if (const std::error_code e = port_set_outputs(com_handle, ModemLines{})) return e;
  modem_watch_once();
  sleep_for(ms);
  const std::error_code e = port_set_outputs(com_handle, DTR_AND_RTS);
  modem_watch_once();
  return e;
}

std::string modem_lines_text() {
  std::string text;
  auto add = [&](const char* name) {
    if (!text.empty()) text += ' ';
    text += name;
  };
  // A port that cannot tell its input lines (a pseudo-terminal) has none to show.
  const PortResult<ModemLines> in = port_inputs(com_handle);
  if (in.error) return text;
  const PortResult<ModemLines> out = port_outputs(com_handle);
  if (out.error) return text;
  if (out.value.has(ModemLine::DTR)) add("DTR");
  if (out.value.has(ModemLine::RTS)) add("RTS");
  if (const PortResult<bool> on = port_break_on(com_handle); !on.error && on.value) add("BREAK");
  if (in.value.has(ModemLine::CTS)) add("CTS");
  if (in.value.has(ModemLine::DSR)) add("DSR");
  if (in.value.has(ModemLine::DCD)) add("DCD");
  if (in.value.has(ModemLine::RI)) add("RI");
  return text;
}

bool modem_watch_once() {
  const std::string text = modem_lines_text();
  std::lock_guard<std::mutex> g(watch_mu);  // two callers show their texts in order
  if (shown_once && text == shown_lines) return false;
  shown_lines = text;
  shown_once = true;
  status_line_set_lines(text.c_str());
  return true;
}

namespace {
Thread watch_thread;
}  // namespace

void stop_modem_watch() {
  watch_thread.stop();
}

std::error_code start_modem_watch() {
  {
    std::lock_guard<std::mutex> g(watch_mu);
    shown_once = false;
  }
  return watch_thread.start(modem_watch_loop);
}
