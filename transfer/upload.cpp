#include "transfer/upload.hpp"

#include <cstdio>

#include "keys/keyboard_loop.hpp"
#include "keys/paced_output.hpp"
#include "line/port_watch.hpp"
#include "platform/console_print.hpp"
#include "platform/dos_kernel.hpp"
#include "platform/dos_port.hpp"
#include "platform/file_failure.hpp"
#include "platform/file_status.hpp"
#include "platform/text_file.hpp"
#include "receive/status_line.hpp"
#include "session/shared_state.hpp"
#include "transfer/abort_poll.hpp"
#include "ui/field_editor.hpp"
#include "ui/window.hpp"

char upload_name[UPLOAD_NAME_LEN + 1];
UCHAR upload_read_buf[UPLOAD_CHUNK_SIZE];
UCHAR upload_write_buf[UPLOAD_CHUNK_SIZE];

namespace {
USHORT write_error;
USHORT write_count;
USHORT pending_length;  // bytes of upload_write_buf that the last write was given
USHORT pending_sent;    // ... of which the device has taken this many

// The progress line: bytes handed to the port of the file's size, at most every
// PROGRESS_MS, on the status line (over a row of the screen where the terminal
// has none, given back at the end): the host's echo goes on under it.
unsigned long long file_size;
unsigned long long bytes_out;
ULONG progress_at;
// Chunks between two looks at the clock: one for the first 4 KiB, then up to 64
// (4 KiB) while chunks go out within a millisecond or two, so a fast upload does
// not read the clock for each 64 bytes; one again as soon as they take longer (a
// slow line).
unsigned chunks_per_look = 1;
unsigned chunks_unlooked = 0;
ULONG looked_at;

void show_progress(bool now) {
  if (!now && ++chunks_unlooked < chunks_per_look) return;
  chunks_unlooked = 0;
  const ULONG t = clock_ms();
  const ULONG since_look = t - looked_at;
  looked_at = t;
  if (since_look <= 2 && bytes_out >= 4096 && chunks_per_look < 64) chunks_per_look *= 2;
  if (since_look > 2) chunks_per_look = 1;
  if (!now && t - progress_at < UPLOAD_PROGRESS_MS) return;
  progress_at = t;
  char text[80];
  std::snprintf(text, sizeof text, "Upload: %llu of %llu bytes", bytes_out, file_size);
  status_line_progress(text);
}

void end_progress() {
  status_line_progress(nullptr);
}

void start_write(USHORT from) {
  DosSemSet(upload_sem);
  write_count = 0;
  const USHORT rc = DosWriteAsync(com_handle, upload_sem, &write_error, upload_write_buf + from,
                                  static_cast<USHORT>(pending_length - from), &write_count);
  if (rc != 0) write_error = rc;  // nothing started; the semaphore is clear
}

// One text for both modes: users and scripts know the upload's abort by it.
void report_abort() {
  port_discard_output(com_handle);  // what the port still queues of the file stays unsent
  err_printf("\r\nText upload aborted.\r\n");
}

// Waits for the pending write and writes again from where the device stopped
// until the whole chunk is taken: a far end that stops reading for a while
// must not lose a byte. Returns 0 once it is taken, 1 after Esc or when the
// device has gone (each with its line).
USHORT finish_chunk(bool text) {
  for (;;) {
    DosSemWait(upload_sem, -1);
    if (write_error != 0) {
      if (port_gone())
        err_printf("\r\nPort lost: upload stopped\r\n");
      else
        err_printf(text ? "\r\nText upload failed: port write error.\r\n"
                        : "\r\nBinary upload failed: port write error.\r\n");
      return 1;
    }
    pending_sent = static_cast<USHORT>(pending_sent + write_count);
    if (pending_sent >= pending_length) return 0;
    show_progress(false);  // a far end that stopped reading: the count is seen meanwhile
    if (escape_pressed()) {
      report_abort();
      return 1;
    }
    start_write(pending_sent);
  }
}

bool escape_seen = false;

bool stop_on_escape() {
  escape_seen = escape_pressed() != 0;
  return escape_seen;
}

// Under --char-delay or --line-delay the chunk goes out a byte at a time with its
// waits, Esc seen between bytes. Returns as finish_chunk.
USHORT send_paced_chunk(bool text, USHORT length) {
  std::size_t put = 0;
  escape_seen = false;
  const USHORT rc = paced_write(com_handle, upload_write_buf, length, &put, stop_on_escape);
  if (escape_seen) {
    report_abort();
    return 1;
  }
  if (rc == 0) return 0;
  if (port_gone())
    err_printf("\r\nPort lost: upload stopped\r\n");
  else
    err_printf(text ? "\r\nText upload failed: port write error.\r\n"
                    : "\r\nBinary upload failed: port write error.\r\n");
  return 1;
}

}  // namespace

USHORT upload_file(char mode) {
  DosSemRequest(port_sem, -1);
  upload_name[0] = '\0';
  SavedWindow* w = open_window(15, 0, 5, 80, 18, 5, window_attr, 1);
  edit_file_name("Enter file name: ", upload_name, UPLOAD_NAME_LEN, 18, 5, 18, 23,
                 UPLOAD_FIELD_WIDTH, 0x3E, NameWords::one);
  close_window(w);
  if (upload_name[0] == '\0') {
    DosSemClear(port_sem);
    return 0;
  }
  if (name_field_full(upload_name, UPLOAD_NAME_LEN, "nothing sent")) {
    DosSemClear(port_sem);
    return 1;
  }
  const bool text = mode == 'a';
  const int file = file_open_read(upload_name, text);
  if (file < 0) {
    err_printf("\nOpen error: %s\r\n", upload_name);
    err_printf("%s\r\n", file_failure_reason(upload_name, false));
    DosSemClear(port_sem);
    return 1;
  }
  DosSemClear(port_sem);
  DosSemClear(upload_sem);
  write_error = write_count = 0;
  pending_length = pending_sent = 0;
  FileStatus status{};
  file_size = file_status(upload_name, &status) == 0 ? status.size : 0;
  bytes_out = 0;
  progress_at = looked_at = clock_ms();
  chunks_per_look = 1;
  chunks_unlooked = 0;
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
    if (finish_chunk(text) != 0) {
      file_close(file);
      end_progress();
      return 1;
    }
    for (int i = 0; i < got; ++i) upload_write_buf[i] = upload_read_buf[i];
    if (escape_pressed()) {
      end_progress();
      report_abort();
      file_close(file);
      return 1;
    }
    if (output_paced()) {
      if (send_paced_chunk(text, static_cast<USHORT>(got)) != 0) {
        file_close(file);
        end_progress();
        return 1;
      }
      bytes_out += static_cast<unsigned long long>(got);
      show_progress(false);
      continue;
    }
    pending_length = static_cast<USHORT>(got);
    pending_sent = 0;
    start_write(0);
    bytes_out += static_cast<unsigned long long>(got);
    show_progress(false);
  }
  file_close(file);
  const USHORT last = finish_chunk(text);
  if (last == 0 && bytes_out > 0) show_progress(true);
  end_progress();
  return last != 0 ? 1 : result;
}
