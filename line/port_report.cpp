#include "line/port_report.hpp"

#include "platform/console_print.hpp"
#include "platform/port_list.hpp"
#include "platform/serial_port.hpp"

namespace {

const char* program_name = "larkpin";

constexpr USHORT PORTS_MAX = 256;
PORTINFO ports[PORTS_MAX];

// The pseudo-terminals worth opening are those a program made for a terminal to
// come (a socat pair, QEMU's -serial pty); those a session runs on (a shell in a
// terminal window, a tmux pane, the terminal Larkpin itself runs in) are shown
// only when the user asks for all of them, and marked.
bool list_all = false;

void print_port(const PORTINFO& p) {
  out_printf("  %s", p.szPath);
  if (p.szById[0]) out_printf("  %s", p.szById);
  if (p.szDriver[0]) out_printf("  driver %s", p.szDriver);
  if (p.szUsb[0]) out_printf("  USB %s", p.szUsb);
  if (p.ulSessionPid != 0)
    out_printf("  terminal of %s (PID %lu)", p.szSession,
               static_cast<unsigned long>(p.ulSessionPid));
  else if (p.ulMakerPid != 0)
    out_printf("  held by %s (PID %lu)", p.szMaker, static_cast<unsigned long>(p.ulMakerPid));
  if (p.ulHolderPid != 0)
    out_printf("  in use (PID %lu)", static_cast<unsigned long>(p.ulHolderPid));
  out_printf("\n");
}

}  // namespace

void note_program_name(const char* name) {
  program_name = name != nullptr && name[0] != '\0' ? name : "larkpin";
}

void print_unknown_name(const char* word) {
  err_printf("\n%s: no port or profile has that name (ports found: run %s --list)\n", word,
             program_name);
}

void print_open_failure(const char* name, const char* word) {
  const PortFailure& failure = port_failure();
  if (failure.kind == PortFailureKind::NONE) {
    err_printf("\n%s: cannot be opened\n", name);
    return;
  }
  const char* path = !failure.path.empty() ? failure.path.c_str() : name;
  const std::string reason = failure.reason_text();
  switch (failure.kind) {
    case PortFailureKind::NO_DEVICE:
      if (word != nullptr) {
        // The parser upper-cased the word for a device name; the user typed it as it was.
        print_unknown_name(word);
        break;
      }
      err_printf("\n%s: no such device (ports found: run %s --list)\n", path, program_name);
      break;
    case PortFailureKind::AMBIGUOUS:
      err_printf("\n%s: more than one device has this name (they differ in case)\n", path);
      break;
    case PortFailureKind::NOT_TERMINAL:
      err_printf("\n%s: not a terminal device\n", path);
      break;
    case PortFailureKind::OWN_TERMINAL:
      err_printf("\n%s: the terminal Larkpin runs in, not a serial port\n", path);
      break;
    case PortFailureKind::PERMISSION:
      err_printf("\n%s: %s (is your user in the dialout group?)\n", path,
                 !reason.empty() ? reason.c_str() : "Permission denied");
      break;
    case PortFailureKind::IN_USE:
      if (failure.holder_pid != 0)
        err_printf("\n%s: in use by another program (PID %lu)\n", path, failure.holder_pid);
      else
        err_printf("\n%s: in use by another program\n", path);
      break;
    default:
      err_printf("\n%s: %s\n", path, !reason.empty() ? reason.c_str() : "cannot be opened");
      break;
  }
}

int print_port_list() {
  USHORT count = 0;
  DosEnumPorts(ports, PORTS_MAX, &count);
  USHORT serial = 0;
  while (serial < count && !ports[serial].fPseudo) ++serial;
  if (serial == 0) {
    out_printf("No serial ports found.\n");
  } else {
    out_printf("Serial ports:\n");
    for (USHORT i = 0; i < serial; ++i) print_port(ports[i]);
  }
  USHORT shown = 0, left_out = 0;
  for (USHORT i = serial; i < count; ++i) {
    if (!list_all && ports[i].ulSessionPid != 0) {
      ++left_out;
      continue;
    }
    if (shown++ == 0) out_printf("Pseudo-terminals:\n");
    print_port(ports[i]);
  }
  if (left_out != 0)
    out_printf("(%u pseudo-terminal%s of terminal sessions not shown: larkpin --list --all)\n",
               static_cast<unsigned>(left_out), left_out == 1 ? "" : "s");
  return 0;
}

bool take_list_all_option(const char*) {
  list_all = true;
  return true;
}

void reset_list_all() {
  list_all = false;
}
