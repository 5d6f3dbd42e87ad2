/*
 * Tells the user which ports there are and why one could not be opened. The list goes to standard
 * output, built from what list_ports finds; failures go to standard error, worded from the
 * PortFailure that the platform noted for the last attempt. The program name and the choice to
 * list all are kept here between calls, so they must be set before the text that depends on them
 * is printed.
 */
#include "line/port_report.hpp"

#include "platform/console_print.hpp"
#include "platform/port_list.hpp"
#include "platform/serial_port.hpp"

namespace {

// Only the pointer is kept, so the text given to note_program_name must outlive every later
// message.
const char* program_name = "larkpin";

constexpr std::size_t PORTS_MAX = 256;

// The pseudo-terminals worth opening are those a program made for a terminal to
// come (a socat pair, QEMU's -serial pty); those a session runs on (a shell in a
// terminal window, a tmux pane, the terminal Larkpin itself runs in) are shown
// only when the user asks for all of them, and marked.
bool list_all = false;

// Parts that are empty or zero are left out, giving for example "  /dev/ttyUSB0  driver ftdi_sio
// in use (PID 1234)". A session's terminal is named as such even when its maker is known too; the
// holder is added in either case.
void print_port(const PortInfo& p) {
  out_printf("  %s", p.path.c_str());
  if (!p.by_id.empty()) out_printf("  %s", p.by_id.c_str());
  if (!p.driver.empty()) out_printf("  driver %s", p.driver.c_str());
  if (!p.usb.empty()) out_printf("  USB %s", p.usb.c_str());
  if (p.session_pid != 0)
    out_printf("  terminal of %s (PID %lu)", p.session.c_str(),
               static_cast<unsigned long>(p.session_pid));
  else if (p.maker_pid != 0)
    out_printf("  held by %s (PID %lu)", p.maker.c_str(), static_cast<unsigned long>(p.maker_pid));
  if (p.holder_pid != 0) out_printf("  in use (PID %lu)", static_cast<unsigned long>(p.holder_pid));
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

// name is what the messages fall back on when the failure holds no path. word, which may be null,
// is the argument as typed and matters only when no device was found.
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
      // A PID of 0 means that the holder is not known.
      if (failure.holder_pid != 0)
        err_printf("\n%s: in use by another program (PID %lu)\n", path, failure.holder_pid);
      else
        err_printf("\n%s: in use by another program\n", path);
      break;
    // Other kinds have no wording of their own: the noted reason is shown, or a general text when
    // there is none.
    default:
      err_printf("\n%s: %s\n", path, !reason.empty() ? reason.c_str() : "cannot be opened");
      break;
  }
}

int print_port_list() {
  const std::vector<PortInfo> ports = list_ports(PORTS_MAX);
  const std::size_t count = ports.size();
  // Counts the ports before the first pseudo-terminal. This relies on list_ports giving all serial
  // ports first; one placed later would be printed under the pseudo-terminals.
  std::size_t serial = 0;
  while (serial < count && !ports[serial].pseudo) ++serial;
  if (serial == 0) {
    out_printf("No serial ports found.\n");
  } else {
    out_printf("Serial ports:\n");
    for (std::size_t i = 0; i < serial; ++i) print_port(ports[i]);
  }
  unsigned shown = 0, left_out = 0;
  for (std::size_t i = serial; i < count; ++i) {
    if (!list_all && ports[i].session_pid != 0) {
      ++left_out;
      continue;
    }
    // The heading waits for the first entry really shown, so a list whose pseudo-terminals are all
    // left out has none. With three of them, one a session's, two are printed and the closing line
    // counts 1.
    if (shown++ == 0) out_printf("Pseudo-terminals:\n");
    print_port(ports[i]);
  }
  if (left_out != 0)
    out_printf("(%u pseudo-terminal%s of terminal sessions not shown: larkpin --list --all)\n",
               static_cast<unsigned>(left_out), left_out == 1 ? "" : "s");
  return 0;
}

// The option takes no value, so the argument is ignored and the answer is true. The choice holds
// until reset_list_all.
bool take_list_all_option(const char*) {
  list_all = true;
  return true;
}

void reset_list_all() {
  list_all = false;
}
