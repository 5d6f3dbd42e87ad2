#include "line/line_controls.hpp"

#include <mutex>

#include "line/key_sender.hpp"
#include "line/shared_state.hpp"
#include "line/status_line.hpp"
#include "platform/clock.hpp"
#include "platform/console_print.hpp"
#include "platform/dos_port.hpp"
#include "platform/thread.hpp"

namespace {

std::mutex watch_mu;
std::string shown_lines;
bool shown_once = false;

USHORT ioctl_data(void* data, USHORT function) {
  return DosDevIOCtl(data, nullptr, function, IOCTL_ASYNC, com_handle);
}

void modem_watch_loop() {
  for (;;) {
    modem_watch_once();
    // Lines that come by notice, or cannot be read at all, are waited for
    // without waking; only a device that cannot tell its changes is polled.
    if (port_wait_lines(com_handle, -1) == ERROR_NOT_SUPPORTED) sleep_for(MODEM_WATCH_POLL);
  }
}

}  // namespace

USHORT send_break(ULONG ms) {
  USHORT err = 0;
  USHORT rc = ioctl_data(&err, ASYNC_SETBREAKON);
  if (rc != NO_ERROR) return rc;
  modem_watch_once();
  sleep_for(Millis(ms));
  rc = ioctl_data(&err, ASYNC_SETBREAKOFF);
  modem_watch_once();
  return rc;
}

namespace {

void end_break() {
  USHORT err = 0;
  (void)ioctl_data(&err, ASYNC_SETBREAKOFF);
  modem_watch_once();
}

}  // namespace

USHORT start_break() {
  USHORT err = 0;
  const USHORT rc = ioctl_data(&err, ASYNC_SETBREAKON);
  if (rc != NO_ERROR) return rc;
  modem_watch_once();
  // The keyboard does not wait out the break: Alt-X answers while it is on.
  typed_keys_line_pause(BREAK_MS, end_break);
  return NO_ERROR;
}

void break_command() {
  const USHORT rc = start_break();
  if (rc == NO_ERROR)
    out_printf("\r\nBREAK sent\r\n");
  else if (rc == ERROR_NOT_SUPPORTED)
    out_printf("\r\nBREAK: %s\r\n", NOT_POSSIBLE_TEXT);
  else if (rc != NO_ERROR)
    out_printf("\r\nBREAK: %s\r\n", error_text(rc));
}

USHORT modem_output(UCHAR* lines) {
  *lines = 0;
  return ioctl_data(lines, ASYNC_GETMODEMOUTPUT);
}

USHORT set_control_line(UCHAR line, bool on) {
  UCHAR now = 0;
  if (const USHORT rc = modem_output(&now); rc != NO_ERROR) return rc;
  MODEMSTATUS modem = on ? MODEMSTATUS{line, 0xFF} : MODEMSTATUS{0, static_cast<UCHAR>(~line)};
  USHORT err = 0;
  const USHORT rc = DosDevIOCtl(&err, &modem, ASYNC_SETMODEMCTRL, IOCTL_ASYNC, com_handle);
  modem_watch_once();
  return rc;
}

USHORT toggle_control_line(UCHAR line) {
  UCHAR now = 0;
  if (const USHORT rc = modem_output(&now); rc != NO_ERROR) return rc;
  return set_control_line(line, (now & line) == 0);
}

USHORT pulse_control_lines(ULONG ms) {
  UCHAR now = 0;
  if (const USHORT rc = modem_output(&now); rc != NO_ERROR) return rc;
  MODEMSTATUS low = {0, 0xFC};
  USHORT err = 0;
  USHORT rc = DosDevIOCtl(&err, &low, ASYNC_SETMODEMCTRL, IOCTL_ASYNC, com_handle);
  if (rc != NO_ERROR) return rc;
  modem_watch_once();
  sleep_for(Millis(ms));
  MODEMSTATUS high = {0x03, 0xFF};
  rc = DosDevIOCtl(&err, &high, ASYNC_SETMODEMCTRL, IOCTL_ASYNC, com_handle);
  modem_watch_once();
  return rc;
}

std::string modem_lines_text() {
  std::string text;
  auto add = [&](const char* name) {
    if (!text.empty()) text += ' ';
    text += name;
  };
  // A port that cannot tell its input lines (a pseudo-terminal) has none to show.
  UCHAR in = 0, out = 0;
  if (ioctl_data(&in, ASYNC_GETMODEMINPUT) != NO_ERROR) return text;
  if (modem_output(&out) != NO_ERROR) return text;
  if (out & 0x01) add("DTR");
  if (out & 0x02) add("RTS");
  LINECONTROL line{};
  if (ioctl_data(&line, ASYNC_GETLINECTRL) == NO_ERROR && line.fTransBreak) add("BREAK");
  if (in & MODEM_INPUT_CTS) add("CTS");
  if (in & MODEM_INPUT_DSR) add("DSR");
  if (in & MODEM_INPUT_DCD) add("DCD");
  if (in & MODEM_INPUT_RI) add("RI");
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
