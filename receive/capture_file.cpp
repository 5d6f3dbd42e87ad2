#include "receive/capture_file.hpp"

#include <cstdio>
#include <cstring>

#include "line/shared_state.hpp"
#include "line/status_line.hpp"
#include "platform/console_print.hpp"
#include "platform/dir_entries.hpp"
#include "platform/dos_kernel.hpp"
#include "platform/dos_port.hpp"
#include "platform/file_failure.hpp"
#include "platform/file_target.hpp"
#include "ui/field_editor.hpp"
#include "ui/window.hpp"

CaptureState capture_state;

namespace {
constexpr USHORT NAME_WIDTH = 48;  // the field's columns; it scrolls over a longer name
char capture_name[PATH_NAME_MAX + 1];
}  // namespace

USHORT open_capture(const char* name) {
  // Root may write any file, but one whose owner took every write bit away is
  // kept, as the parameter file is.
  FileTarget target;
  if (file_target(nullptr, name, &target) == NO_ERROR && target.exists &&
      (target.regular || target.device) && !target.writable)
    return ERROR_ACCESS_DENIED;
  USHORT action = 0;
  const USHORT rc = DosOpen(name, &capture_state.handle, &action, 0, 0,
                            OPEN_ACTION_CREATE_IF_NEW | OPEN_ACTION_OPEN_IF_EXISTS,
                            OPEN_ACCESS_READWRITE | OPEN_SHARE_DENYWRITE, 0);
  if (rc != 0) return rc;
  capture_state.on = true;
  file_append(capture_state.handle);  // each write at the end as it is then, even after a cut
  USHORT type = 0xFFFF, attr = 0;
  DosQHandType(capture_state.handle, &type, &attr);
  if (type == HANDTYPE_FILE && action == FILE_EXISTED) {
    ULONG at = 0;
    DosChgFilePtr(capture_state.handle, 0, FILE_END, &at);
  }
  return 0;
}

std::string expand_time_pattern(const char* pattern) {
  DATETIME dt{};
  DosGetDateTime(&dt);
  std::string out;
  for (const char* p = pattern; *p; ++p) {
    if (*p != '%' || p[1] == '\0') {
      out += *p;
      continue;
    }
    char part[8] = "";
    switch (p[1]) {
      case 'Y':
        std::snprintf(part, sizeof part, "%04u", static_cast<unsigned>(dt.year));
        break;
      case 'm':
        std::snprintf(part, sizeof part, "%02u", static_cast<unsigned>(dt.month));
        break;
      case 'd':
        std::snprintf(part, sizeof part, "%02u", static_cast<unsigned>(dt.day));
        break;
      case 'H':
        std::snprintf(part, sizeof part, "%02u", static_cast<unsigned>(dt.hours));
        break;
      case 'M':
        std::snprintf(part, sizeof part, "%02u", static_cast<unsigned>(dt.minutes));
        break;
      case 'S':
        std::snprintf(part, sizeof part, "%02u", static_cast<unsigned>(dt.seconds));
        break;
      case '%':
        std::snprintf(part, sizeof part, "%%");
        break;
      default:
        out += *p;
        continue;
    }
    out += part;
    ++p;
  }
  return out;
}

std::string offered_capture_name() {
  return expand_time_pattern("larkpin-%Y%m%d-%H%M%S.log");
}

void capture_command() {
  DosSemRequest(port_sem, -1);
  if (capture_state.on) {
    capture_state.on = false;
    DosClose(capture_state.handle);
    status_line_set_capture(nullptr);
    DosSemClear(port_sem);
    out_printf("\r\nCapture closed\r\n");
    return;
  }
  std::snprintf(capture_name, sizeof capture_name, "%s", offered_capture_name().c_str());
  SavedWindow* w = open_window(9, 6, 5, 68, 11, 22, window_attr, 1);
  const SHORT r = edit_file_name("Capture to: ", capture_name, PATH_NAME_MAX, 11, 9, 11, 21,
                                 NAME_WIDTH, window_attr, NameWords::one);
  close_window(w);
  if (r == 27 || capture_name[0] == '\0' ||
      name_field_full(capture_name, PATH_NAME_MAX, "no capture opened")) {
    DosSemClear(port_sem);
    return;
  }
  const USHORT rc = open_capture(capture_name);
  if (rc == 0) status_line_set_capture(capture_name);
  DosSemClear(port_sem);
  // The reason is read off the name as it stands, as at start-up: the open's
  // error code alone cannot tell a directory from a read-only file.
  if (rc != 0)
    out_printf("\r\nErr: %s: %s\r\n", capture_name, file_failure_reason(capture_name, true));
}
