#include "receive/capture_file.hpp"

#include <cstdio>
#include <cstring>

#include "line/shared_state.hpp"
#include "line/status_line.hpp"
#include "platform/clock.hpp"
#include "platform/console_print.hpp"
#include "platform/dir_entries.hpp"
#include "platform/file.hpp"
#include "platform/file_failure.hpp"
#include "platform/file_target.hpp"
#include "ui/field_editor.hpp"
#include "ui/window.hpp"

CaptureState capture_state;

namespace {
constexpr USHORT NAME_WIDTH = 48;  // the field's columns; it scrolls over a longer name
char capture_name[PATH_NAME_MAX + 1];
}  // namespace

std::error_code open_capture(const char* name) {
  // Root may write any file, but one whose owner took every write bit away is
  // kept, as the parameter file is.
  FileTarget target;
  if (!file_target(nullptr, name, &target) && target.exists && (target.regular || target.device) &&
      !target.writable)
    return std::make_error_code(std::errc::permission_denied);
  constexpr FileMode CAPTURE = {FileAccess::read_write, IfExists::open, IfMissing::create,
                                FileSharing::deny_write};
  if (const std::error_code ec = capture_state.file.open(name, CAPTURE)) return ec;
  capture_state.on = true;
  // Each write at the end as it is then, even after a cut; a device has none.
  if (capture_state.file.kind() == FileKind::file) (void)capture_state.file.append_always();
  return {};
}

const char* capture_failure(const char* name, const std::error_code& ec) {
  // A missing name and a refused permission may be the folder's doing, which
  // only a look at the name tells; every other reason is the open's own.
  const bool folder_may_say = ec == std::errc::no_such_file_or_directory ||
                              ec == std::errc::permission_denied ||
                              ec == std::errc::operation_not_permitted;
  if (folder_may_say) return file_failure_reason(name, true);
  static thread_local std::string text;
  text = ec.message();
  return text.c_str();
}

std::string expand_time_pattern(const char* pattern) {
  const LocalTime dt = local_time();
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
  PortOwnership own(port_owner);
  if (capture_state.on) {
    capture_state.on = false;
    capture_state.file.close();
    status_line_set_capture(nullptr);
    own.give_back();
    out_printf("\r\nCapture closed\r\n");
    return;
  }
  std::snprintf(capture_name, sizeof capture_name, "%s", offered_capture_name().c_str());
  Window w(9, 6, 5, 68, 11, 22, Style::pc(window_attr), true);
  const SHORT r = edit_file_name("Capture to: ", capture_name, PATH_NAME_MAX, 11, 9, 11, 21,
                                 NAME_WIDTH, window_attr, NameWords::one);
  w.close();
  if (r == 27 || capture_name[0] == '\0' ||
      name_field_full(capture_name, PATH_NAME_MAX, "no capture opened")) {
    own.give_back();
    return;
  }
  const std::error_code ec = open_capture(capture_name);
  if (!ec) status_line_set_capture(capture_name);
  own.give_back();
  if (ec) out_printf("\r\nErr: %s: %s\r\n", capture_name, capture_failure(capture_name, ec));
}
