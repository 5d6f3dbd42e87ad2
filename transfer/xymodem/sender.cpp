#include "transfer/xymodem/sender.hpp"

#include <cstdio>
#include <cstring>
#include <memory>
#include <optional>

#include "line/port_watch.hpp"
#include "line/shared_state.hpp"
#include "line/status_line.hpp"
#include "platform/clock.hpp"
#include "platform/console_print.hpp"
#include "platform/file_failure.hpp"
#include "platform/file_status.hpp"
#include "platform/serial_port.hpp"
#include "platform/text_file.hpp"
#include "receive/receive_loop.hpp"
#include "receive/start_seen.hpp"
#include "transfer/abort_poll.hpp"
#include "transfer/port_takeover.hpp"
#include "transfer/xymodem/block_sender.hpp"
#include "transfer/xymodem/receiver.hpp"

namespace {

constexpr UCHAR EOT = 0x04, ACK = 0x06, NAK = 0x15, CAN = 0x18;

using Failure = SendFailure;
enum class Answer { ack, nak, cancelled, escape, timed_out, port_lost };
constexpr int REPLY_TIMED_OUT = -1, REPLY_ESCAPE = -2, REPLY_PORT_LOST = -3;

struct Mode {
  UCHAR letter;
  UCHAR start;  // the receiver's start character in force
  USHORT check_size;
  bool streaming;
  bool long_blocks;
  bool batch;
  bool fallback_told;  // the 'C' answer to a G send has been shown
};

// One send's state, made by send_files and passed to each step.
struct Send {
  std::optional<PortTakeover> port_takeover;
  Mode mode{};
  FileStatus statuses[MAX_SEND_FILES] = {};
  // What the receiver sent and is still to be looked at.
  UCHAR reply_buffer[64] = {};
  USHORT reply_pos = 0;
  USHORT reply_len = 0;
  int cans_in_a_row = 0;
  // The file's bytes read ahead, at most one 1K block, so the block size can be
  // chosen from what is left.
  UCHAR file_buffer[LONG_BLOCK] = {};
  std::size_t file_waiting = 0;
  TextFile file;  // the file being sent, binary
  bool file_ended = false;
  unsigned long long bytes_sent = 0;
};

// ---- the port ----

void take_port(Send& tx) REQUIRES(port_owner) {
  take_port_over(tx.port_takeover, {SEND_WRITE_TIMEOUT, REPLY_TICK, ReadMode::ANY});
}

void set_read_mode(Send& tx, ReadMode read_mode) {
  tx.port_takeover->set_read_mode(read_mode);
}

bool put(const UCHAR* bytes, USHORT n) {
  return port_write(com_handle, {bytes, n}).count == n;
}

void forget_replies(Send& tx) {
  tx.reply_pos = tx.reply_len = 0;
  tx.cans_in_a_row = 0;
}

// The drain reads with its own block; what it finds is the receiver's stale talk.
void drain_replies(Send& tx) REQUIRES(port_owner) {
  forget_replies(tx);
  drain_input();
}

// ---- the receiver's answers ----

// Ends the send's reading: the receiver's answers still waiting and those that
// follow until the line is quiet are dropped, and the host's text after them is
// shown and captured (the rest of it the receive thread shows).
void hand_over_replies(Send& tx, bool starts, Millis quiet) REQUIRES(port_owner) {
  const USHORT waiting = static_cast<USHORT>(tx.reply_len - tx.reply_pos);
  const UCHAR* rest = tx.reply_buffer + tx.reply_pos;
  const USHORT skip = count_answers(rest, waiting, starts);
  forget_replies(tx);
  if (skip < waiting) {
    show_host_text(rest + skip, waiting - skip);
    return;
  }
  drain_answers(starts, quiet);
}

// The next byte from the receiver, or REPLY_ESCAPE, or REPLY_TIMED_OUT once
// ticks reads have found nothing, or REPLY_PORT_LOST when the device has gone.
// Esc is polled before every read.
int next_reply(Send& tx, int& ticks) {
  for (;;) {
    if (tx.reply_pos < tx.reply_len) return tx.reply_buffer[tx.reply_pos++];
    if (escape_pressed() == 1) return REPLY_ESCAPE;
    if (ticks <= 0) return REPLY_TIMED_OUT;
    set_read_mode(tx, ReadMode::ANY);
    const auto got = static_cast<USHORT>(port_read(com_handle, tx.reply_buffer).count);
    tx.reply_pos = 0;
    tx.reply_len = got;
    if (got == 0 && port_gone()) return REPLY_PORT_LOST;
    if (got == 0) --ticks;
  }
}

// Counts CANs; true at the second one in a row. A lone CAN may be line noise.
bool cancel_seen(Send& tx, int byte) {
  if (byte != CAN) {
    tx.cans_in_a_row = 0;
    return false;
  }
  return ++tx.cans_in_a_row >= 2;
}

// The answer to a block or EOT. The receiver's start character in mid-file is
// its time-out, a request to send again like NAK.
Answer await_answer(Send& tx) {
  int ticks = ANSWER_TICKS;
  for (;;) {
    const int b = next_reply(tx, ticks);
    if (b == REPLY_ESCAPE) return Answer::escape;
    if (b == REPLY_PORT_LOST) return Answer::port_lost;
    if (b == REPLY_TIMED_OUT) return Answer::timed_out;
    if (cancel_seen(tx, b)) return Answer::cancelled;
    if (b == ACK) return Answer::ack;
    if (b == NAK || b == tx.mode.start) return Answer::nak;
  }
}

void follow_start(Send& tx, UCHAR start) {
  tx.mode.start = start;
  tx.mode.check_size = start == NAK ? 1 : 2;
  tx.mode.streaming = start == 'G';
  tx.mode.long_blocks = tx.mode.check_size == 2 && (tx.mode.letter == 'K' || tx.mode.batch);
  if (start == 'C' && tx.mode.letter == 'G' && !tx.mode.fallback_told) {
    out_printf("\rReceiver asked for C: YModem with ACKs\r\n");
    tx.mode.fallback_told = true;
  }
}

// Drops what has arrived, without waiting: a receiver that has been asking for
// a while has more starts queued, which would read as NAKs of the first block.
void skip_waiting_input(Send& tx) {
  forget_replies(tx);
  set_read_mode(tx, ReadMode::NO_WAIT);
  std::size_t got = 0;
  do {
    got = port_read(com_handle, tx.reply_buffer).count;
  } while (got == sizeof tx.reply_buffer);
}

// Gives the receiver that asked for a header the moment it may take to empty its
// input after the start; starts it sent again meanwhile are dropped.
void settle_before_header(Send& tx) {
  sleep_for(HEADER_SETTLE);
  skip_waiting_input(tx);
}

constexpr const char WAITING_TEXT[] = "Waiting for the receiver ...";

// The wait for a receiver that has not answered yet is said on the status line
// (drawn over a row of the screen where the terminal has none).
void tell_waiting(bool waiting) {
  status_line_progress(waiting ? WAITING_TEXT : nullptr);
}

// The bytes sent of the file, where the wait was said.
void tell_progress(Send& tx, unsigned long long total) {
  char text[80];
  std::snprintf(text, sizeof text, "Bytes sent: %llu of %llu", tx.bytes_sent, total);
  status_line_progress(text);
}

// Waits for NAK, 'C' or 'G' and takes the check and the streaming it asks for.
// Once a read has found nothing, the wait is told until it ends.
Failure await_start(Send& tx) {
  int ticks = START_TICKS;
  bool told = false;
  Failure f = Failure::none;
  for (;;) {
    int one_read = 1;
    const int b = next_reply(tx, one_read);
    if (b == REPLY_TIMED_OUT) {
      if (--ticks <= 0) {
        f = Failure::no_start;
        break;
      }
      if (!told) tell_waiting(told = true);
      continue;
    }
    if (b == REPLY_ESCAPE) f = Failure::escape;
    if (b == REPLY_PORT_LOST) f = Failure::port_lost;
    if (b == REPLY_ESCAPE || b == REPLY_PORT_LOST) break;
    if (cancel_seen(tx, b)) {
      f = Failure::cancelled;
      break;
    }
    if (b == NAK || b == 'C' || b == 'G') {
      follow_start(tx, static_cast<UCHAR>(b));
      skip_waiting_input(tx);
      break;
    }
  }
  if (told) tell_waiting(false);
  return f;
}

// In a stream nothing is awaited: what the receiver sent meanwhile is looked at
// without waiting, for its cancel.
Failure poll_stream(Send& tx) {
  if (escape_pressed() == 1) return Failure::escape;
  if (port_gone()) return Failure::port_lost;
  set_read_mode(tx, ReadMode::NO_WAIT);
  const std::size_t got = port_read(com_handle, tx.reply_buffer).count;
  for (std::size_t i = 0; i < got; ++i) {
    if (cancel_seen(tx, tx.reply_buffer[i])) return Failure::cancelled;
  }
  tx.reply_pos = tx.reply_len = 0;
  return Failure::none;
}

// ---- blocks ----

Failure send_acknowledged(Send& tx, const UCHAR* bytes, USHORT len) REQUIRES(port_owner) {
  for (int resends = 0;; ++resends) {
    const Answer a = put(bytes, len) ? await_answer(tx) : Answer::timed_out;
    if (a == Answer::ack) return Failure::none;
    if (a == Answer::escape) return Failure::escape;
    if (a == Answer::cancelled) return Failure::cancelled;
    if (a == Answer::port_lost || port_gone()) return Failure::port_lost;
    if (resends == MAX_RESENDS) return Failure::too_many_errors;
    drain_replies(tx);
  }
}

Failure send_block(Send& tx, USHORT len) REQUIRES(port_owner) {
  if (!tx.mode.streaming) return send_acknowledged(tx, send_buffer, len);
  const Failure f = poll_stream(tx);
  if (f != Failure::none) return f;
  if (put(send_buffer, len)) return Failure::none;
  return port_gone() ? Failure::port_lost : Failure::too_many_errors;
}

// Tops file_buffer up to a whole 1K block, or to the end of the file.
bool read_ahead(Send& tx) {
  while (!tx.file_ended && tx.file_waiting < LONG_BLOCK) {
    std::size_t got = 0;
    if (tx.file.read(std::span(tx.file_buffer).subspan(tx.file_waiting), &got)) return false;
    if (got == 0) tx.file_ended = true;
    tx.file_waiting += got;
  }
  return true;
}

void show_protocol(Send& tx) {
  if (tx.mode.check_size == 1)
    out_printf("\rChecksum protocol in use\r\n");
  else if (tx.mode.streaming)
    out_printf("\rCRC protocol in use, streaming\r\n");
  else if (tx.mode.long_blocks)
    out_printf("\rCRC protocol in use, 1K blocks\r\n");
  else
    out_printf("\rCRC protocol in use\r\n");
}

Failure send_data(Send& tx, unsigned long long total) REQUIRES(port_owner) {
  UCHAR number = 1;
  show_protocol(tx);
  for (;;) {
    if (!read_ahead(tx)) return Failure::read_error;
    // What was announced must be what goes: a file that grew or shrank meanwhile
    // would arrive as something the receiver cannot tell from the real thing.
    if (tx.bytes_sent + tx.file_waiting > total) return Failure::file_changed;
    if (tx.file_waiting == 0) return tx.bytes_sent == total ? Failure::none : Failure::file_changed;
    const USHORT size = next_block_size(tx.file_waiting, tx.mode.long_blocks);
    const std::size_t n = tx.file_waiting < size ? tx.file_waiting : size;
    const USHORT len = build_block(number, tx.file_buffer, n, size, tx.mode.check_size);
    const Failure f = send_block(tx, len);
    if (f != Failure::none) return f;
    tx.file_waiting -= n;
    std::memmove(tx.file_buffer, tx.file_buffer + n, tx.file_waiting);
    ++number;
    tx.bytes_sent += n;
    tell_progress(tx, total);
  }
}

// The receiver's answers that come within a moment after the last one the send
// waited for, and nothing of the host's text.
void take_late_answers(Send& tx) REQUIRES(port_owner) {
  hand_over_replies(tx, false, LATE_ANSWER_TICK);
}

Failure send_eot(Send& tx) REQUIRES(port_owner) {
  static constexpr UCHAR END[1] = {EOT};
  forget_replies(tx);
  return send_acknowledged(tx, END, 1);
}

Failure send_header(Send& tx, const char* path, const FileStatus& status) REQUIRES(port_owner) {
  const USHORT len = build_header_block(path, status.size, status.mtime, tx.mode.check_size);
  if (len == 0) return Failure::read_error;
  settle_before_header(tx);
  return send_block(tx, len);
}

// ---- files ----

bool usable(const char* path, FileStatus* status) {
  if (file_status(path, status) != 0 || !status->regular) return false;
  TextFile file;
  return !file.open(path, false);
}

Failure send_one(Send& tx, const char* path, const FileStatus& status) REQUIRES(port_owner) {
  Failure f = await_start(tx);
  if (f == Failure::none && tx.mode.batch) {
    f = send_header(tx, path, status);
    if (f == Failure::none) f = await_start(tx);
  }
  if (f != Failure::none) return f;
  if (tx.file.open(path, false)) return Failure::read_error;
  tx.file_waiting = 0;
  tx.file_ended = false;
  tx.bytes_sent = 0;
  f = send_data(tx, status.size);
  tx.file.close();
  if (f == Failure::none) f = send_eot(tx);
  status_line_progress(nullptr);
  if (f != Failure::none) return f;
  // Said as soon as the receiver has the file. Some receivers acknowledge the EOT
  // twice; the second ACK is the send's, not text for the screen, so it is still
  // taken after the line. A batch's next start wait passes over it anyway.
  out_printf("\r%s sent successfully.           \r\n", path);
  if (!tx.mode.batch) take_late_answers(tx);
  return f;
}

// The empty header that ends a batch. Every file has been acknowledged by now,
// so an answer that does not come (lrzsz's rb on a pseudo-terminal often drops
// it as it ends, and its end may take the pseudo-terminal with it) is waited for
// a few seconds only, and the batch counts as sent; the receive thread then
// tells of a port that has gone.
Failure end_batch(Send& tx) {
  Failure f = await_start(tx);
  if (f != Failure::none) return f;
  const USHORT len = build_header_block("", 0, 0, tx.mode.check_size);
  settle_before_header(tx);
  if (tx.mode.streaming) return put(send_buffer, len) ? Failure::none : Failure::too_many_errors;
  int ticks = END_ANSWER_TICKS;
  for (int resends = 0; resends <= MAX_RESENDS; ++resends) {
    if (!put(send_buffer, len)) break;
    for (;;) {
      const int b = next_reply(tx, ticks);
      if (b == REPLY_ESCAPE) return Failure::escape;
      if (b == REPLY_PORT_LOST || b == REPLY_TIMED_OUT) return Failure::none;
      if (cancel_seen(tx, b)) return Failure::cancelled;
      if (b == ACK) return Failure::none;
      if (b == NAK || b == tx.mode.start) break;  // sent again, within the same few seconds
    }
  }
  return Failure::none;
}

// The line of a failure; the receiver is told with the cancel sequence unless it
// cancelled itself. Its answers to the cancel are dropped; what the host says
// after them (a prompt coming back) is shown and captured.
void report(Send& tx, Failure f, const char* path) REQUIRES(port_owner) {
  if (f == Failure::none) return;
  print_send_failure(f, path);
  // Nothing can reach the receiver once the port has gone; the terminal waits for it.
  if (f == Failure::port_lost) return;
  if (f != Failure::cancelled) put(cancel_sequence, sizeof cancel_sequence);
  hand_over_replies(tx, true, DRAIN_TIMEOUT);
}

}  // namespace

USHORT send_files(const char* const* paths, int count, UCHAR protocol_letter) REQUIRES(port_owner) {
  if (count < 1 || count > MAX_SEND_FILES) return 1;
  // One send's state, passed to each step; on the heap for its buffers.
  const auto state = std::make_unique<Send>();
  Send& tx = *state;
  for (int i = 0; i < count; ++i) {
    if (!usable(paths[i], &tx.statuses[i])) {
      out_printf("\r\n\nError Opening file: %s\r\n", paths[i]);
      out_printf("%s\r\n", file_failure_reason(paths[i], false));
      return 1;
    }
  }
  tx.mode.letter = protocol_letter;
  tx.mode.batch = protocol_letter == 'Y' || protocol_letter == 'G';
  if (!tx.mode.batch) count = 1;
  take_port(tx);
  // No drain here: what waits in the port may be the receiver's start, sent
  // while the names were typed.
  forget_replies(tx);
  // A receiver that was asking before the key (a boot loader's loady asks only
  // every few seconds) is answered at once.
  if (const UCHAR start = take_recent_start()) {
    tx.reply_buffer[0] = start;
    tx.reply_len = 1;
  }
  out_printf("\r\n");
  Failure f = Failure::none;
  int i = 0;
  for (; i < count && f == Failure::none; ++i) f = send_one(tx, paths[i], tx.statuses[i]);
  if (f == Failure::none && tx.mode.batch) {
    f = end_batch(tx);
    if (f == Failure::none) out_printf("\rBatch sent successfully         \r\n");
    if (f == Failure::none) take_late_answers(tx);
  }
  report(tx, f, paths[i > 0 ? i - 1 : 0]);
  give_port_back(tx.port_takeover);
  return f == Failure::none ? 0 : 1;
}

void print_send_failure(SendFailure f, const char* path) {
  switch (f) {
    case SendFailure::none:
      return;
    case SendFailure::escape:
      out_printf("\r\nSend aborted.                 \r\n");
      return;
    case SendFailure::cancelled:
      out_printf("\r\nReceived CAN                         \r\n");
      return;
    case SendFailure::too_many_errors:
      out_printf("\r\nError: timed out or too many errors  \r\n");
      return;
    case SendFailure::no_start:
      out_printf("\r\nError: the receiver did not start    \r\n");
      return;
    case SendFailure::read_error:
      out_printf("\r\nFile read error: %s\r\n", path);
      return;
    case SendFailure::file_changed:
      out_printf("\r\nFile changed while it was sent: %s\r\n", path);
      return;
    case SendFailure::bad_position:
      out_printf("\r\nThe receiver asked for a place past the end of the file: %s\r\n", path);
      return;
    case SendFailure::receiver_error:
      out_printf("\r\nThe receiver could not write the file: %s\r\n", path);
      return;
    case SendFailure::port_lost:
      out_printf("\r\nPort lost: transfer stopped\r\n");
      return;
  }
}
