#include "transfer/upload.hpp"

#include "core/keyboard_loop.hpp"
#include "core/port_watch.hpp"
#include "core/shared_state.hpp"
#include "platform/console_print.hpp"
#include "platform/dos_kernel.hpp"
#include "platform/dos_port.hpp"
#include "platform/text_file.hpp"
#include "transfer/abort_poll.hpp"
#include "ui/field_editor.hpp"
#include "ui/window.hpp"

char upload_name[UPLOAD_NAME_LEN + 1];
UCHAR upload_read_buf[UPLOAD_CHUNK_SIZE];
UCHAR upload_write_buf[UPLOAD_CHUNK_SIZE];

namespace {
USHORT write_error;
USHORT write_count;

// A write that failed because the device went ends the upload with its message.
bool lost_while_writing() {
  if (write_error == 0 || !port_gone()) return false;
  err_printf("\r\nPort lost: upload stopped\r\n");
  return true;
}
}  // namespace

USHORT upload_file(char mode) {
  DosSemRequest(port_sem, -1);
  upload_name[0] = '\0';
  SavedWindow* w = open_window(15, 0, 5, 80, 18, 5, window_attr, 1);
  edit_field("Enter file name: ", upload_name, 18, 5, 18, 23, UPLOAD_NAME_LEN, EDIT_PLAIN, 0x3E);
  close_window(w);
  if (upload_name[0] == '\0') {
    DosSemClear(port_sem);
    return 0;
  }
  const bool text = mode == 'a';
  const int file = file_open_read(upload_name, text);
  if (file < 0) {
    err_printf("\nOpen error: %s\r\n", upload_name);
    DosSemClear(port_sem);
    return 1;
  }
  DosSemClear(port_sem);
  write_error = 0;
  DosSemClear(upload_sem);
  USHORT result = 0;
  for (;;) {
    const int got = file_read(file, upload_read_buf, UPLOAD_CHUNK_SIZE);
    if (got < 0) {
      // Nothing of a failed read is sent.
      err_printf("\r\nRead error: %s\r\n", upload_name);
      result = 1;
      break;
    }
    if (got == 0) break;
    if (text) {
      for (int i = 0; i < got; ++i) {
        if (upload_read_buf[i] == 0x0A) upload_read_buf[i] = 0x0D;
      }
    }
    DosSemWait(upload_sem, -1);
    if (lost_while_writing()) {
      result = 1;
      break;
    }
    for (int i = 0; i < got; ++i) upload_write_buf[i] = upload_read_buf[i];
    if (escape_pressed()) {
      err_printf("\r\nText upload aborted.\r\n");
      file_close(file);
      return 1;
    }
    DosSemSet(upload_sem);
    DosWriteAsync(com_handle, upload_sem, &write_error, upload_write_buf, static_cast<USHORT>(got),
                  &write_count);
  }
  file_close(file);
  DosSemWait(upload_sem, -1);
  if (result == 0 && lost_while_writing()) result = 1;
  return result;
}
