#include "core/status_line.hpp"

#include <cstdio>
#include <cstring>
#include <mutex>

#include "core/command_prefix.hpp"
#include "core/port_watch.hpp"
#include "core/session_options.hpp"
#include "core/shared_state.hpp"
#include "platform/dos_port.hpp"
#include "platform/vio.hpp"

namespace {

std::mutex mu;
char port_part[160];  // the device and its settings
char capture_part[160];
char lines_part[64];      // the modem lines on, with a separator before them
char progress_part[160];  // a command's progress, shown in place of capture_part
char share_part[40];      // the clients of a shared session, with a separator before them
char script_part[120];    // the running script, with a separator before it

}  // namespace

void status_line_start(unsigned long bit_rate, char parity, int data_bits, int stop_bits,
                       const char* capture_name) {
  {
    std::lock_guard<std::mutex> g(mu);
    if (capture_name)
      std::snprintf(capture_part, sizeof capture_part, "Capture: %.140s", capture_name);
    else
      std::snprintf(capture_part, sizeof capture_part, "No capture");
  }
  status_line_set_settings(bit_rate, parity, data_bits, stop_bits, flow_name(session_flow));
}

void status_line_refresh() {
  char line[640];
  {
    std::lock_guard<std::mutex> g(mu);
    // The help key names the command keys' mode: the Alt keys or the prefix.
    // Between the prefix and its letter the line asks for the letter.
    char help_key[40];
    if (command_prefix_started())
      std::snprintf(help_key, sizeof help_key, "%s: which command?", command_prefix_name());
    else if (command_prefix_key != 0)
      std::snprintf(help_key, sizeof help_key, "%s H help", command_prefix_name());
    else
      std::snprintf(help_key, sizeof help_key, "Alt-H help");
    std::snprintf(line, sizeof line, " %s%s%s%s%s | %s | %s", port_part, lines_part, share_part,
                  script_part, port_is_lost() ? " | PORT LOST" : "",
                  progress_part[0] != '\0' ? progress_part : capture_part, help_key);
  }
  set_status_line(line);
}

void status_line_set_settings(unsigned long bit_rate, char parity, int data_bits, int stop_bits,
                              const char* flow) {
  char name[96];
  if (port_device_name(com_handle, name, sizeof name) != NO_ERROR) name[0] = '\0';
  {
    std::lock_guard<std::mutex> g(mu);
    // Takes the words flow_name gives: "RTS/CTS" makes "COM1 9600 8N1 RTS/CTS", while null or
    // "none" adds neither word nor space.
    const bool shown = flow != nullptr && std::strcmp(flow, "none") != 0;
    std::snprintf(port_part, sizeof port_part, "%s %lu %d%c%d%s%s", name, bit_rate, data_bits,
                  parity, stop_bits, shown ? " " : "", shown ? flow : "");
  }
  status_line_refresh();
}

void status_line_set_lines(const char* lines) {
  {
    std::lock_guard<std::mutex> g(mu);
    if (lines[0] == '\0')
      lines_part[0] = '\0';
    else
      std::snprintf(lines_part, sizeof lines_part, " | %s", lines);
  }
  status_line_refresh();
}

void status_line_set_share(int clients) {
  {
    std::lock_guard<std::mutex> g(mu);
    std::snprintf(share_part, sizeof share_part, " | Shared: %d client%s", clients,
                  clients == 1 ? "" : "s");
  }
  status_line_refresh();
}

void status_line_set_capture(const char* capture_name) {
  {
    std::lock_guard<std::mutex> g(mu);
    if (capture_name)
      std::snprintf(capture_part, sizeof capture_part, "Capture: %.140s", capture_name);
    else
      std::snprintf(capture_part, sizeof capture_part, "No capture");
  }
  status_line_refresh();
}

bool status_line_progress(const char* text) {
  const bool on = text != nullptr && text[0] != '\0';
  {
    std::lock_guard<std::mutex> g(mu);
    std::snprintf(progress_part, sizeof progress_part, "%s", on ? text : "");
  }
  status_line_refresh();
  status_line_over_screen(on);
  return true;
}

void status_line_set_script(const char* text) {
  {
    std::lock_guard<std::mutex> g(mu);
    if (text == nullptr || text[0] == '\0')
      script_part[0] = '\0';
    else
      std::snprintf(script_part, sizeof script_part, " | %.100s", text);
  }
  status_line_refresh();
}
