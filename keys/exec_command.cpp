#include "keys/exec_command.hpp"

#include <cstring>
#include <string>
#include <vector>

#include "keys/keyboard_loop.hpp"
#include "line/port_watch.hpp"
#include "line/shared_state.hpp"
#include "platform/child_command.hpp"
#include "platform/console_print.hpp"
#include "platform/port_takeover.hpp"
#include "receive/host_reply.hpp"
#include "transfer/abort_poll.hpp"
#include "ui/field_editor.hpp"
#include "ui/window.hpp"

namespace {

char start_command[EXEC_COMMAND_MAX + 1] = "";
char asked_command[EXEC_COMMAND_MAX + 1] = "";

constexpr std::size_t RELAY_CHUNK = 4096;
// How long a round of the relay waits for the command before it looks at the
// port and the keys again: the port's bytes wait at most this long.
constexpr long RELAY_WAIT_MS = 5;

// The relay's reads take what is there and return; its writes wait as the
// line's did.
PortUse relay_use() {
  PortTiming timing = port_timing(com_handle).value;
  timing.read_mode = ReadMode::NO_WAIT;
  timing.read_timeout = Millis{0};
  return {timing, std::nullopt, std::nullopt};
}

// The command's standard error on the screen, its line ends as CR LF.
void show_errors(ChildCommand& c) {
  char buf[512];
  for (long n; (n = c.read_errors(buf, sizeof buf)) > 0;) {
    std::string text;
    for (long i = 0; i < n; ++i) {
      if (buf[i] == '\n') text += '\r';
      text += buf[i];
    }
    out_printf("%s", text.c_str());
  }
}

// How the relay ended.
enum class Ending { ENDED, STOPPED, PORT_LOST };

// Moves bytes both ways until the command ends (and its output is sent), Esc
// is pressed or the port is lost.
Ending relay(ChildCommand& c) {
  std::vector<unsigned char> to_port;
  std::vector<unsigned char> to_child;
  unsigned char buf[RELAY_CHUNK];
  for (;;) {
    if (escape_pressed()) return Ending::STOPPED;
    c.wait(RELAY_WAIT_MS, !to_child.empty());
    show_errors(c);
    long n;
    while (to_port.size() < RELAY_CHUNK && (n = c.read_output(buf, sizeof buf)) > 0)
      to_port.insert(to_port.end(), buf, buf + n);
    if (!to_port.empty()) {
      const IoResult put = port_write(com_handle, to_port);
      to_port.erase(to_port.begin(), to_port.begin() + static_cast<std::ptrdiff_t>(put.count));
      if (put.error && port_gone()) return Ending::PORT_LOST;
    }
    IoResult got;
    if (to_child.size() < RELAY_CHUNK) got = port_read(com_handle, buf);
    if (got.error) {
      watch_port(got.error);
      if (port_gone()) return Ending::PORT_LOST;
    }
    to_child.insert(to_child.end(), buf, buf + got.count);
    if (!to_child.empty()) {
      const long w = c.write_input(to_child.data(), to_child.size());
      if (w < 0)
        to_child.clear();  // it no longer reads: what the device sends is dropped
      else
        to_child.erase(to_child.begin(), to_child.begin() + w);
    }
    // Ended: what it wrote last still goes out.
    if (c.ended() && to_port.empty()) {
      while ((n = c.read_output(buf, sizeof buf)) > 0)
        (void)port_write(com_handle, {buf, static_cast<std::size_t>(n)});
      return Ending::ENDED;
    }
  }
}

}  // namespace

bool take_exec_option(const char* value) {
  const std::size_t n = value == nullptr ? 0 : std::strlen(value);
  if (n == 0 || n > EXEC_COMMAND_MAX) return false;
  std::memcpy(start_command, value, n + 1);
  return true;
}

const char* exec_at_start() {
  return start_command;
}

int run_on_line(const char* command) {
  PortOwnership own(port_owner);
  if (port_gone()) {
    err_printf("\r\nPort lost: command not run\r\n");
    own.give_back();
    return -1;
  }
  PortTakeover takeover(com_handle, relay_use());
  out_printf("\r\nRunning: %s (Esc ends it)\r\n", command);
  std::string why;
  std::unique_ptr<ChildCommand> c = ChildCommand::start(command, &why);
  int code = -1;
  if (!c) {
    err_printf("Cannot run %s: %s\r\n", command, why.c_str());
  } else {
    const Ending ending = relay(*c);
    if (ending != Ending::ENDED) c->stop(EXEC_STOP_GRACE_MS);
    show_errors(*c);
    code = c->exit_code();
    if (ending == Ending::PORT_LOST)
      err_printf("\r\nPort lost: command stopped (%s)\r\n", c->exit_text().c_str());
    else
      out_printf("\r\nCommand %s: %s\r\n", ending == Ending::STOPPED ? "stopped" : "ended",
                 c->exit_text().c_str());
  }
  (void)takeover.give_back();
  own.give_back();
  return code;
}

void exec_command_key() {
  PortOwnership own(port_owner);
  Window w(15, 0, 5, 80, 18, 5, Style::pc(window_attr), true);
  const SHORT key = edit_field("Command: ", asked_command, 18, 5, 18, 14,
                               static_cast<USHORT>(EXEC_COMMAND_MAX < 64 ? EXEC_COMMAND_MAX : 64),
                               EDIT_PLAIN, 0x3E);
  w.close();
  own.give_back();
  if (key == 27 || asked_command[0] == '\0') return;
  run_on_line(asked_command);
}

void exec_start_command() {
  if (start_command[0] == '\0') return;
  begin_command(true);
  run_on_line(start_command);
  end_command();
}
