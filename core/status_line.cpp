#include "core/status_line.hpp"

#include <cstdio>
#include <mutex>

#include "core/port_watch.hpp"
#include "core/shared_state.hpp"
#include "platform/dos_port.hpp"
#include "platform/vio.hpp"

namespace {

std::mutex mu;
char port_part[160];  // the device and its settings
char capture_part[160];
char progress_part[160];  // a command's progress, shown in place of capture_part

}  // namespace

void status_line_start(unsigned long bit_rate, char parity, int data_bits, int stop_bits,
                       const char* capture_name) {
  char name[96];
  if (port_device_name(com_handle, name, sizeof name) != NO_ERROR) name[0] = '\0';
  {
    std::lock_guard<std::mutex> g(mu);
    std::snprintf(port_part, sizeof port_part, "%s %lu %d%c%d", name, bit_rate, data_bits, parity,
                  stop_bits);
    if (capture_name)
      std::snprintf(capture_part, sizeof capture_part, "Capture: %.140s", capture_name);
    else
      std::snprintf(capture_part, sizeof capture_part, "No capture");
  }
  status_line_refresh();
}

void status_line_refresh() {
  char line[400];
  {
    std::lock_guard<std::mutex> g(mu);
    std::snprintf(line, sizeof line, " %s%s | %s | Alt-H help", port_part,
                  port_is_lost() ? " | PORT LOST" : "",
                  progress_part[0] != '\0' ? progress_part : capture_part);
  }
  set_status_line(line);
}

bool status_line_progress(const char* text) {
  {
    std::lock_guard<std::mutex> g(mu);
    std::snprintf(progress_part, sizeof progress_part, "%s", text ? text : "");
  }
  status_line_refresh();
  return status_line_shown();
}
