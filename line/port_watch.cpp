#include "line/port_watch.hpp"

#include <atomic>

#include "line/shared_state.hpp"
#include "line/status_line.hpp"
#include "platform/clock.hpp"
#include "platform/console_print.hpp"
#include "platform/dos_port.hpp"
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
  char name[128];
  if (port_device_name(com_handle, name, sizeof name) != NO_ERROR) name[0] = '\0';
  lost = true;
  tell_change();  // a script's wait ends: "port lost"
  taken_said = false;
  out_printf("\r\nPort lost: waiting for %s ...\r\n", name);
  status_line_refresh();
  post_keyboard_event(KeyboardEvent::port_lost);
}

// A reopen refused because the device by that name may be another line now: said
// once, where a command's window is not.
void say_refusal() {
  PORTFAILURE why{};
  if (DosQPortFailure(&why) != NO_ERROR) return;
  if (why.usKind == PORT_FAILURE_GONE_FOR_GOOD) {
    gone_for_good = true;
    port_sem.lock();
    out_printf(
        "\r\nPort gone for good: the pseudo-terminal %s closed, and its number goes to the next "
        "terminal made; it is not opened again\r\n",
        why.szPath);
    port_sem.unlock();
  } else if (why.usKind == PORT_FAILURE_IN_USE && why.ulHolderPid != 0 && !taken_said) {
    taken_said = true;
    port_sem.lock();
    out_printf("\r\nNot reopened: %s is now the terminal of process %lu\r\n", why.szPath,
               static_cast<unsigned long>(why.ulHolderPid));
    port_sem.unlock();
  }
}

}  // namespace

bool port_gone() {
  UCHAR status = 0;
  return DosDevIOCtl(&status, nullptr, ASYNC_GETCOMMSTATUS, IOCTL_ASYNC, com_handle) == NO_ERROR &&
         (status & COMSTATUS_DEVICE_GONE) != 0;
}

bool watch_port(USHORT read_rc) {
  if (!lost && read_rc != NO_ERROR && port_gone()) enter_lost();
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
  if (port_reopen(com_handle) != NO_ERROR) {
    say_refusal();
    sleep_for(REOPEN_PAUSE);
    return true;
  }
  port_sem.lock();  // the line goes where a command's window is not
  lost = false;
  ++returns;
  out_printf("\r\nPort back\r\n");
  status_line_refresh();
  port_sem.unlock();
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
