#include "core/receive_loop.hpp"

#include "core/port_watch.hpp"
#include "core/shared_state.hpp"
#include "core/start_seen.hpp"
#include "platform/console_print.hpp"
#include "platform/dos_kernel.hpp"
#include "platform/dos_port.hpp"
#include "platform/vio.hpp"

namespace {
unsigned char receive_buffer[RECEIVE_BUFFER_SIZE];
constexpr ULONG READ_ERROR_PAUSE_MS = 1000;
// How long the thread waits for input before it looks again: the read's own
// time-out in the terminal's settings.
constexpr long INPUT_WAIT_MS = 1000;
bool burst = false;  // the last read filled the buffer

// A capture that cannot be written (a full disk, the file-size limit) is
// stopped with one line saying why; what was written stays, and the terminal
// goes on.
void stop_capture(USHORT error) {
  capture_on = 0;
  DosClose(capture_handle);
  out_printf("\r\nCapture write error: %s; capture stopped\r\n", error_text(error));
}

void capture(USHORT count) {
  USHORT written = 0;
  const USHORT rc = DosWrite(capture_handle, receive_buffer, count, &written);
  if (rc != 0 || written != count) stop_capture(rc != 0 ? rc : ERROR_WRITE_FAULT);
}
}  // namespace

std::size_t com_receive_once() {
  USHORT got = 0;
  // The lock is taken once something has come, not for a read that waits on an
  // idle line: a command key that takes the port (PgUp, PgDn, Alt-D, an upload's
  // prompt, Alt-X) gets it at once instead of after the read's time-out. After a
  // full read more is most likely there: a burst is read without the looks.
  if (!burst) {
    if (port_wait_input(com_handle, INPUT_WAIT_MS) == ERROR_SEM_TIMEOUT) return 0;
  }
  DosSemRequest(port_sem, -1);
  // A command that held the port meanwhile may have taken what had come.
  if (!burst && port_wait_input(com_handle, 0) == ERROR_SEM_TIMEOUT) {
    DosSemClear(port_sem);
    return 0;
  }
  const USHORT rc = DosRead(com_handle, receive_buffer, RECEIVE_BUFFER_SIZE, &got);
  burst = rc == 0 && got == RECEIVE_BUFFER_SIZE;
  if (rc == 0 && got > 0) {
    VioWrtTTY(reinterpret_cast<const char*>(receive_buffer), got, 0);
    note_shown(receive_buffer, got);
    if (capture_on == 1) capture(got);
  }
  if (rc != 0) watch_port(rc);  // says when the device has gone, and reopens it
  DosSemClear(port_sem);
  if (rc != 0) {
    // A port that reports errors (a USB adapter pulled out) would otherwise be
    // read again at once, for ever.
    DosSleep(READ_ERROR_PAUSE_MS);
    return 0;
  }
  return got;
}

void com_receive_loop() {
  for (;;) com_receive_once();
}
