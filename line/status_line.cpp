#include "line/status_line.hpp"

#include <atomic>
#include <cstdio>
#include <cstring>
#include <mutex>
#include <string>

#include "line/port_watch.hpp"
#include "line/shared_state.hpp"
#include "options/session_options.hpp"
#include "platform/console.hpp"
#include "platform/serial_port.hpp"

namespace {

std::mutex mu;
char port_name[96];   // the device
char port_part[160];  // its settings, with a space before them
char capture_part[160];
char lines_part[64];      // the modem lines on, with a separator before them
char progress_part[160];  // a command's progress, shown in place of capture_part
char share_part[40];      // the clients of a shared session, with a separator before them
char script_part[120];    // the running script, with a separator before it

// The line's states (PORT LOST, the modem lines) must stay in view, so a device
// name too long for the row gives up its start: its end (the device, the
// socket's file) tells ports apart.
std::string shown_port_name(std::size_t rest_length) {
  const std::size_t name_length = std::strlen(port_name);
  const std::size_t used = 1 + rest_length;
  const std::size_t room = used < STATUS_LINE_WIDTH ? STATUS_LINE_WIDTH - used : 0;
  constexpr std::size_t LEAST = 12;  // "..." and enough of the end to tell
  if (name_length <= room || room < LEAST) return port_name;
  return "..." + std::string(port_name + name_length - (room - 3));
}

// The keys' text for the help key (status_line_set_help_key).
std::atomic<void (*)(char*, std::size_t)> help_key_text{nullptr};

}  // namespace

void status_line_set_help_key(void (*text)(char* text, std::size_t size)) {
  help_key_text = text;
}

void status_line_start(unsigned long bit_rate, char parity, int data_bits, int stop_bits,
                       const char* capture_name) {
  {
    std::lock_guard<std::mutex> g(mu);
    if (capture_name)
      std::snprintf(capture_part, sizeof capture_part, "Capture: %.140s", capture_name);
    else
      std::snprintf(capture_part, sizeof capture_part, "No capture");
  }
  status_line_set_settings(bit_rate, parity, data_bits, stop_bits, flow_name(session_options.flow));
}

void status_line_refresh() {
  std::string line;
  {
    std::lock_guard<std::mutex> g(mu);
    char help_key[40] = "Alt-H help";
    if (const auto text = help_key_text.load()) text(help_key, sizeof help_key);
    std::string rest = port_part;
    rest.append(lines_part).append(share_part).append(script_part);
    rest.append(port_is_lost() ? " | PORT LOST" : "");
    rest.append(" | ").append(progress_part[0] != '\0' ? progress_part : capture_part);
    rest.append(" | ").append(help_key);
    // Appended in steps: GCC 12 at -O3 sees a false overlap in " " + name + rest.
    line.append(" ").append(shown_port_name(rest.size())).append(rest);
  }
  set_status_line(line.c_str());
}

void status_line_set_settings(unsigned long bit_rate, char parity, int data_bits, int stop_bits,
                              const char* flow) {
  const std::string name = port_device_name(com_handle).value;
  {
    std::lock_guard<std::mutex> g(mu);
    const bool shown = flow != nullptr && std::strcmp(flow, "none") != 0;
    std::snprintf(port_name, sizeof port_name, "%s", name.c_str());
    std::snprintf(port_part, sizeof port_part, " %lu %d%c%d%s%s", bit_rate, data_bits, parity,
                  stop_bits, shown ? " " : "", shown ? flow : "");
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
