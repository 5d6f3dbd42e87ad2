#include "line/port_watch.hpp"

#include <atomic>

#include "line/shared_state.hpp"
#include "line/status_line.hpp"
#include "platform/clock.hpp"
#include "platform/console_print.hpp"
#include "platform/keyboard.hpp"

namespace {

std::atomic<bool> lost{false};
std::atomic<unsigned long> returns{0};
std::atomic<void (*)()> on_change{nullptr};

void tell_change() {
  if (auto f = on_change.load()) f();
}
constexpr Millis REOPEN_PAUSE{1000};
// A port that cannot come back is not looked for; the thread only waits for the end.
constexpr Millis GONE_PAUSE{60000};
bool gone_for_good = false;  // receive thread
bool taken_said = false;     // "Not reopened" said in this loss

void enter_lost() {
  const PortResult<std::string> name = port_device_name(com_handle);
  lost = true;
  tell_change();  // a script's wait ends: "port lost"
  taken_said = false;
  out_printf("\r\nPort lost: waiting for %s ...\r\n", name.value.c_str());
  status_line_refresh();
  post_keyboard_event(KeyboardEvent::port_lost);
}

// A reopen refused because the device by that name may be another line now: said
// once, where a command's window is not.
void say_refusal() {
  const PortFailure& why = port_failure();
  if (why.kind == PortFailureKind::GONE_FOR_GOOD) {
    gone_for_good = true;
    PortOwnership own(port_owner);
    out_printf(
        "\r\nPort gone for good: the pseudo-terminal %s closed, and its number goes to the next "
        "terminal made; it is not opened again\r\n",
        why.path.c_str());
  } else if (why.kind == PortFailureKind::IN_USE && why.holder_pid != 0 && !taken_said) {
    taken_said = true;
    PortOwnership own(port_owner);
    out_printf("\r\nNot reopened: %s is now the terminal of process %lu\r\n", why.path.c_str(),
               why.holder_pid);
  }
}

}  // namespace

bool port_gone() {
  const PortResult<PortStatus> status = port_status(com_handle);
  return !status.error && status.value.gone;
}

bool watch_port(std::error_code read_error) {
  if (!lost && read_error && port_gone()) enter_lost();
  return lost;
}

bool reopen_lost_port() {
  if (!lost) return false;
  if (gone_for_good) {
    sleep_for(GONE_PAUSE);
    return true;
  }
  // A network port's reconnect may take seconds (the connect, the settings'
  // answers); the keyboard's commands must not wait for it.
  if (port_reopen(com_handle)) {
    say_refusal();
    sleep_for(REOPEN_PAUSE);
    return true;
  }
  PortOwnership own(port_owner);  // the line goes where a command's window is not
  lost = false;
  ++returns;
  out_printf("\r\nPort back\r\n");
  status_line_refresh();
  own.give_back();
  return false;
}

unsigned long port_returns() {
  return returns;
}

void port_watch_on_change(void (*fn)()) {
  on_change = fn;
}

bool port_is_lost() {
  return lost;
}

void port_watch_reset() {
  lost = false;
  gone_for_good = false;
}
