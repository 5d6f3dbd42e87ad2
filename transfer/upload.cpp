#include "transfer/upload.hpp"

#include <cstdio>

#include "line/paced_output.hpp"
#include "line/port_watch.hpp"
#include "line/shared_state.hpp"
#include "line/status_line.hpp"
#include "platform/clock.hpp"
#include "platform/console_print.hpp"
#include "platform/file_failure.hpp"
#include "platform/file_status.hpp"
#include "platform/serial_port.hpp"
#include "platform/text_file.hpp"
#include "transfer/abort_poll.hpp"
#include "ui/field_editor.hpp"
#include "ui/window.hpp"

Event upload_sem;

namespace {

// One upload's state, from the name asked to the last chunk taken, passed to
// each of its steps. The pending write's result fields are written by the port
// until upload_sem clears: the record lives until the last write has ended.
struct Upload {
  char name[UPLOAD_NAME_LEN + 1] = "";
  UCHAR read_buf[UPLOAD_GATHER_SIZE] = {};
  UCHAR write_buf[UPLOAD_GATHER_SIZE] = {};
  std::error_code write_error;
  std::size_t write_count = 0;
  USHORT pending_length = 0;  // bytes of write_buf that the last write was given
  USHORT pending_sent = 0;    // ... of which the device has taken this many
  // The progress line: bytes handed to the port of the file's size, at most every
  // UPLOAD_PROGRESS, on the status line (over a row of the screen where the
  // terminal has none, given back at the end): the host's echo goes on under it.
  unsigned long long file_size = 0;
  unsigned long long bytes_out = 0;
  TimePoint progress_at;
  // Chunks between two looks at the clock: one for the first 4 KiB, then up to 64
  // (4 KiB) while chunks go out within a millisecond or two, so a fast upload does
  // not read the clock for each 64 bytes; one again as soon as they take longer (a
  // slow line).
  unsigned chunks_per_look = 1;
  unsigned chunks_unlooked = 0;
  TimePoint looked_at;
};

void show_progress(Upload& u, bool now) {
  if (!now && ++u.chunks_unlooked < u.chunks_per_look) return;
  u.chunks_unlooked = 0;
  const TimePoint t = PlatformClock::now();
  const Millis since_look = t - u.looked_at;
  u.looked_at = t;
  if (since_look <= Millis(2) && u.bytes_out >= 4096 && u.chunks_per_look < 64)
    u.chunks_per_look *= 2;
  if (since_look > Millis(2)) u.chunks_per_look = 1;
  if (!now && t - u.progress_at < UPLOAD_PROGRESS) return;
  u.progress_at = t;
  char text[80];
  std::snprintf(text, sizeof text, "Upload: %llu of %llu bytes", u.bytes_out, u.file_size);
  status_line_progress(text);
}

void end_progress() {
  status_line_progress(nullptr);
}

void start_write(Upload& u, USHORT from) {
  // The chunk goes into the port's transmit queue; upload_sem is set while it does.
  upload_sem.set();
  const IoResult r = port_write_queued(
      com_handle, {u.write_buf + from, static_cast<std::size_t>(u.pending_length - from)});
  u.write_count = r.count;
  u.write_error = r.error;
  upload_sem.clear();
}

// One text for both modes: users and scripts know the upload's abort by it.
void report_abort() {
  (void)port_discard_output(com_handle);  // what the port still queues of the file stays unsent
  err_printf("\r\nText upload aborted.\r\n");
}

// Waits for the pending write and writes again from where the device stopped
// until the whole chunk is taken: a far end that stops reading for a while
// must not lose a byte. Returns 0 once it is taken, 1 after Esc or when the
// device has gone (each with its line).
USHORT finish_chunk(Upload& u, bool text) {
  for (;;) {
    (void)upload_sem.wait_clear();
    if (u.write_error) {
      if (port_gone())
        err_printf("\r\nPort lost: upload stopped\r\n");
      else
        err_printf(text ? "\r\nText upload failed: port write error.\r\n"
                        : "\r\nBinary upload failed: port write error.\r\n");
      return 1;
    }
    u.pending_sent = static_cast<USHORT>(u.pending_sent + u.write_count);
    if (u.pending_sent >= u.pending_length) return 0;
    show_progress(u, false);  // a far end that stopped reading: the count is seen meanwhile
    if (escape_pressed()) {
      report_abort();
      return 1;
    }
    start_write(u, u.pending_sent);
  }
}

bool stop_on_escape() {
  return escape_pressed() != 0;
}

// Under --char-delay or --line-delay the chunk goes out a byte at a time with its
// waits, Esc seen between bytes. Returns as finish_chunk.
USHORT send_paced_chunk(Upload& u, bool text, USHORT length) {
  const IoResult r = paced_write(com_handle, {u.write_buf, length}, stop_on_escape);
  // A write that ended without an error before the chunk's end was stopped by Esc.
  if (!r.error && r.count < length) {
    report_abort();
    return 1;
  }
  if (!r.error) return 0;
  if (port_gone())
    err_printf("\r\nPort lost: upload stopped\r\n");
  else
    err_printf(text ? "\r\nText upload failed: port write error.\r\n"
                    : "\r\nBinary upload failed: port write error.\r\n");
  return 1;
}

}  // namespace

USHORT upload_file(char mode) {
  Upload u;
  PortOwnership own(port_owner);
  Window w(15, 0, 5, 80, 18, 5, Style::pc(window_attr), true);
  edit_file_name("Enter file name: ", u.name, UPLOAD_NAME_LEN, 18, 5, 18, 23, UPLOAD_FIELD_WIDTH,
                 0x3E, NameWords::one);
  w.close();
  if (u.name[0] == '\0') {
    own.give_back();
    return 0;
  }
  if (name_field_full(u.name, UPLOAD_NAME_LEN, "nothing sent")) {
    own.give_back();
    return 1;
  }
  const bool text = mode == 'a';
  TextFile file;
  if (file.open(u.name, text)) {
    err_printf("\nOpen error: %s\r\n", u.name);
    err_printf("%s\r\n", file_failure_reason(u.name, false));
    own.give_back();
    return 1;
  }
  own.give_back();
  upload_sem.clear();
  FileStatus status{};
  u.file_size = file_status(u.name, &status) == 0 ? status.size : 0;
  u.progress_at = u.looked_at = PlatformClock::now();
  // A queue that gathers the chunks anyway takes them gathered; paced output and
  // the fake device, which writes each at once, keep 64-byte chunks.
  const std::size_t piece =
      !output_paced() && port_queues_writes(com_handle) ? UPLOAD_GATHER_SIZE : UPLOAD_CHUNK_SIZE;
  USHORT result = 0;
  for (;;) {
    std::size_t got = 0;
    if (file.read({u.read_buf, piece}, &got)) {
      // Nothing of a failed read is sent.
      err_printf("\r\nRead error: %s\r\n", u.name);
      result = 1;
      break;
    }
    if (got == 0) break;
    if (text) {
      for (std::size_t i = 0; i < got; ++i) {
        if (u.read_buf[i] == 0x0A) u.read_buf[i] = 0x0D;
      }
    }
    if (finish_chunk(u, text) != 0) {
      end_progress();
      return 1;
    }
    for (std::size_t i = 0; i < got; ++i) u.write_buf[i] = u.read_buf[i];
    if (escape_pressed()) {
      end_progress();
      report_abort();
      return 1;
    }
    if (output_paced()) {
      if (send_paced_chunk(u, text, static_cast<USHORT>(got)) != 0) {
        end_progress();
        return 1;
      }
      u.bytes_out += static_cast<unsigned long long>(got);
      show_progress(u, false);
      continue;
    }
    u.pending_length = static_cast<USHORT>(got);
    u.pending_sent = 0;
    start_write(u, 0);
    u.bytes_out += static_cast<unsigned long long>(got);
    show_progress(u, false);
  }
  file.close();
  const USHORT last = finish_chunk(u, text);
  if (last == 0 && u.bytes_out > 0) show_progress(u, true);
  end_progress();
  return last != 0 ? 1 : result;
}
