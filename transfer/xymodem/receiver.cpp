#include "transfer/xymodem/receiver.hpp"

#include <cstring>
#include <memory>

#include "line/port_watch.hpp"
#include "line/shared_state.hpp"
#include "platform/console_print.hpp"
#include "platform/file_failure.hpp"
#include "platform/serial_port.hpp"
#include "transfer/abort_poll.hpp"
#include "transfer/part_file.hpp"
#include "transfer/port_takeover.hpp"
#include "transfer/shown_name.hpp"
#include "transfer/wait_note.hpp"
#include "transfer/write_behind.hpp"
#include "transfer/xymodem/block_reader.hpp"
#include "transfer/xymodem/header_block.hpp"

const UCHAR cancel_sequence[6] = {0x18, 0x18, 0x18, 0x08, 0x08, 0x08};

namespace {

constexpr UCHAR SOH = 0x01, STX = 0x02, EOT = 0x04, ACK = 0x06, NAK = 0x15, CAN = 0x18;

std::optional<PortTakeover> port_takeover;

// One call's state.
struct Transfer {
  bool batch = false;
  bool streaming = false;  // no ACKs; ends at the checksum fall-back
  UCHAR start_char = NAK;
  USHORT check_size = 1;
  UCHAR expected_block = 1;
  unsigned long long bytes_received = 0;
  unsigned long long declared_length = 0;  // as the header gave it (0: none)
  bool length_usable = false;              // the file is checked and cut against it
  int error_count = 0;                     // time-outs and bad blocks since the last good block
  int silent_timeouts = 0;                 // time-outs alone since the last good block
  bool header_taken = false;
  bool next_of_batch = false;  // the sender's last file arrived whole in the call before
  bool heard = false;          // a block came in this call
  bool eot_answered = false;   // a first EOT was answered with NAK
  int held_byte = -1;          // read while looking past an EOT, not yet taken
  bool file_open = false;
  File file;
  char path[RECEIVE_PATH_SIZE] = {};  // the file being written
  PartFile part;                      // ... under its part name
  WriteBehind writing;
  // The directory a batch's names are taken into, with its trailing '/'.
  char directory[BATCH_DIRECTORY_SIZE] = {};
};

// What a step of the main loop leaves: go on, or the call's result.
constexpr int GO_ON = -1;
// How long the line must stay quiet after a first EOT for it to be answered.
constexpr Millis EOT_QUIET{100};
// How long a sender has to send its EOT again after the NAK: one that stays quiet
// sends its EOT only once, and that one is taken as the end.
constexpr Millis EOT_RESEND_WAIT{1000};
// Silent header time-outs after which a batch whose last file arrived whole is
// taken as received without its closing header.
constexpr int BATCH_END_QUIET_TIMEOUTS = 2;

void send_bytes(const UCHAR* bytes, USHORT n) {
  (void)port_write(com_handle, {bytes, n});
}

void send_byte(UCHAR b) {
  send_bytes(&b, 1);
}

void send_cancel() {
  send_bytes(cancel_sequence, sizeof cancel_sequence);
}

// Stops the sender. A streaming sender is told first: a drain before the cancel
// would read its whole remaining stream.
int abandon(const Transfer& t) REQUIRES(port_owner) {
  if (t.streaming) {
    send_cancel();
    drain_input();
  } else {
    drain_input();
    send_cancel();
  }
  return 1;
}

void set_read_timeout(Millis timeout) {
  port_takeover->set_read_timeout(timeout);
}

void open_for_writing(Transfer& t) {
  t.file_open = true;
  write_behind_begin(t.writing, t.file);
}

// Single-file letters: the file the user named, written beside it until whole.
bool open_named_target(Transfer& t) {
  if (part_file_open(t.part, t.path, &t.file)) return false;
  open_for_writing(t);
  return true;
}

// Batch letters: the header's name, opened without following any link below the
// batch directory.
bool open_batch_target(Transfer& t) {
  const char* below = t.path + std::strlen(t.directory);
  if (part_file_open_beneath(t.part, t.directory, below, &t.file)) return false;
  open_for_writing(t);
  return true;
}

// The return code is the system's error number.
int report_write_error(const Transfer& t, const std::error_code& ec, std::size_t written)
    REQUIRES(port_owner) {
  out_printf("\r\nFile write error: %u, %u bytes written\r\n", static_cast<unsigned>(ec.value()),
             static_cast<unsigned>(written));
  return abandon(t);
}

// Only a sender that stays silent shows that it may not know the CRC; damaged
// blocks on a noisy start do not. A sender that ignores 'C' and 'G' also
// expects each block to be acknowledged.
void fall_back_if_silent(Transfer& t) {
  if (t.silent_timeouts != FALLBACK_ERRORS || t.bytes_received != 0) return;
  t.start_char = NAK;
  t.check_size = 1;
  t.streaming = false;
}

// One EOT may be line noise: the first is answered with NAK once the line has
// stayed quiet after it, and a sender that has really finished sends it again;
// one that stays quiet after the NAK sends its EOT only once, and has finished
// too (noise is followed by the next block). The file is complete on disk
// before the EOT is acknowledged.
int take_eot(Transfer& t) REQUIRES(port_owner) {
  if (t.batch && !t.header_taken) {
    // No file has begun: the sender missed the ACK of its last file's EOT (or it
    // came after the previous file ended). It is answered as then, and the
    // header is asked for again.
    send_byte(ACK);
    send_byte(t.start_char);
    return GO_ON;
  }
  // Whether or not the EOT is taken, what came before it goes to the file now,
  // while the sender waits.
  std::size_t written = 0;
  const std::error_code ec =
      t.file_open ? write_behind_flush(t.writing, &written) : std::error_code();
  if (ec) return report_write_error(t, ec, written);
  if (!t.eot_answered) {
    // A sender that has finished waits for the answer; bytes that follow at once
    // (a streaming sender above all, which must not get a NAK mid-stream) show
    // that the EOT was noise.
    set_read_timeout(EOT_QUIET);
    UCHAR next = 0;
    if (port_read(com_handle, {&next, 1}).count == 1) {
      t.held_byte = next;
      return GO_ON;
    }
    t.eot_answered = true;
    send_byte(NAK);
    set_read_timeout(EOT_RESEND_WAIT);
    if (port_read(com_handle, {&next, 1}).count == 1) {
      t.held_byte = next;
      return GO_ON;
    }
  }
  out_printf("\r\nReceived EOT\r\n");
  drain_input();
  if (t.length_usable && t.bytes_received < t.declared_length) {
    out_printf("\r\nFile incomplete: %llu of %llu bytes received\r\n", t.bytes_received,
               t.declared_length);
    send_cancel();
    return 1;
  }
  send_byte(ACK);
  return t.batch ? 2 : 0;
}

int take_header(Transfer& t, const UCHAR* data, USHORT block_size) REQUIRES(port_owner) {
  t.header_taken = true;
  const char* text = reinterpret_cast<const char*>(data);
  const std::size_t name_len = strnlen(text, block_size);
  if (name_len > 0) {
    out_printf("\rFilename header: %s\r\n", shown_name(std::string_view(text, name_len)).text);
  }
  if (t.batch) {
    if (name_len == 0) {
      out_printf("\rEnd of Batch\r\n");
      return 0;
    }
    const bool name_taken = batch_target(t.directory, text, name_len, t.path);
    if (!name_taken || !open_batch_target(t)) {
      out_printf("\r\n\nError Opening file: %s\r\n", shown_name(t.path).text);
      // A name refused before any open has no file to look at: say which rule it broke.
      out_printf("%s\r\n", name_taken ? file_failure_reason(t.path, true)
                                      : "The sender's name is not taken (an absolute name, "
                                        "\"..\", a control character or a link)");
      return abandon(t);
    }
  }
  const std::size_t after = name_len < block_size ? name_len + 1 : block_size;
  const DeclaredLength length = length_of(text + after, block_size - after);
  t.declared_length = length.value;
  t.length_usable = length.usable;
  out_printf("\rFile length:    %llu\r\n", t.declared_length);
  if (length.too_large) {
    // No file can be that long: the header gave no length that can be used.
    out_printf(
        "\rFile length too large to be taken: %s; the file is taken as it comes\r\n",
        shown_name(std::string_view(text + after, strnlen(text + after, block_size - after))).text);
  }
  // The sender waits for the start character before its first data block.
  send_byte(t.start_char);
  return GO_ON;
}

int take_data(Transfer& t, const UCHAR* data, USHORT block_size) REQUIRES(port_owner) {
  if (t.bytes_received == 0)
    out_printf(t.check_size == 1 ? "\rChecksum protocol in use\r\n" : "\rCRC protocol in use\r\n");
  t.bytes_received += block_size;
  out_printf("\rBytes received: %llu\r", t.bytes_received);
  if (!t.streaming) send_byte(ACK);
  if (!t.file_open) {
    out_printf("\r\nProtocol error: No file specified\r\n");
    return abandon(t);
  }
  std::size_t written = 0;
  const std::error_code ec = write_behind_block(t.writing, {data, block_size}, &written);
  if (ec) return report_write_error(t, ec, written);
  ++t.expected_block;
  t.error_count = 0;
  t.silent_timeouts = 0;
  return GO_ON;
}

int take_block(Transfer& t, UCHAR first) REQUIRES(port_owner) {
  const USHORT block_size = first == SOH ? 128 : 1024;
  set_read_timeout(BODY_TIMEOUT);
  const block_outcome outcome = read_block(block_size, t.check_size, t.expected_block);
  if (outcome == block_outcome::packet_error || outcome == block_outcome::check_error) {
    if (t.streaming) {
      out_printf("\rDownload aborted.             \r\n");
      send_cancel();
      return 1;
    }
    drain_input();
    send_byte(NAK);
    ++t.error_count;
    return GO_ON;
  }
  if (outcome == block_outcome::out_of_sequence) return abandon(t);
  t.eot_answered = false;  // the EOT answered with NAK was noise
  const UCHAR* data = block_buffer + 2;
  if (outcome == block_outcome::new_block) return take_data(t, data, block_size);
  // A repeat, or a header again because the sender missed its ACK.
  const bool repeat = block_buffer[0] != 0 || t.bytes_received != 0 || t.header_taken;
  // A streaming sender never sends a block twice: one that does waited for an ACK
  // that never came (it started on the 'G' all the same), so it is served with ACKs.
  if (repeat) t.streaming = false;
  if (!t.streaming) send_byte(ACK);
  t.error_count = 0;
  t.silent_timeouts = 0;
  // A header again: the sender missed the ACK, and waits for the start character.
  if (repeat && block_buffer[0] == 0 && t.bytes_received == 0) send_byte(t.start_char);
  if (repeat) return GO_ON;
  return take_header(t, data, block_size);
}

// One pass of the main loop: the Esc poll, the limits, and one byte from the line.
int one_pass(Transfer& t) REQUIRES(port_owner) {
  if (escape_pressed() == 1) {
    wait_note_clear();
    out_printf("\rDownload aborted.             \r\n");
    return abandon(t);
  }
  set_read_timeout(HEADER_TIMEOUT);
  fall_back_if_silent(t);
  if (t.error_count == MAX_ERRORS) {
    wait_note_clear();
    out_printf("\rError: timed out or too many errors  \r\n");
    return abandon(t);
  }
  UCHAR first = 0;
  USHORT got = 0;
  if (t.held_byte >= 0) {
    first = static_cast<UCHAR>(t.held_byte), got = 1;
    t.held_byte = -1;
  } else {
    got = static_cast<USHORT>(port_read(com_handle, {&first, 1}).count);
  }
  if (got == 0 && t.next_of_batch && !t.heard &&
      (port_gone() || t.silent_timeouts + 1 >= BATCH_END_QUIET_TIMEOUTS)) {
    // The sender's last file was acknowledged whole and it has gone quiet or hung
    // up: its closing header was lost (a sender that flushes its output as it
    // ends).
    wait_note_clear();
    out_printf("\r\nNo closing header came from the sender: every file it sent arrived whole\r\n");
    return 0;
  }
  if (got == 0 && port_gone()) {
    wait_note_clear();
    out_printf("\r\nPort lost: transfer stopped\r\n");
    return 1;
  }
  if (got == 0) {
    // A streaming sender never falls silent in mid-file: one that does waits for
    // an answer to its block, and a NAK has it send the block again.
    send_byte(t.streaming && t.bytes_received != 0 ? NAK : t.start_char);
    ++t.error_count;
    ++t.silent_timeouts;
    return GO_ON;
  }
  if (first == EOT || first == CAN || first == SOH || first == STX) wait_note_clear();
  if (first == EOT) return take_eot(t);
  if (first == CAN) {
    out_printf("\rReceived CAN                         \r\n");
    drain_input();
    return 1;
  }
  if (first != SOH && first != STX) return GO_ON;
  t.heard = true;
  return take_block(t, first);
}

// Everything buffered goes to the file; a file longer than its header declared
// is cut, and only ever cut, never lengthened. A file that arrived whole then
// takes its name; one that did not leaves the old file alone. Returns the call's
// result, 1 when a whole file could not be put in place.
int close_target(Transfer& t, int result) {
  if (!t.file_open) return result;
  std::size_t written;
  (void)write_behind_flush(t.writing, &written);
  write_behind_end(t.writing);
  if (t.length_usable && write_behind_on_disk(t.writing) > t.declared_length) {
    (void)t.file.resize(t.declared_length);
    out_printf("\r%s received: %llu bytes           \r\n", shown_name(t.path).text,
               t.declared_length);
  }
  t.file.close();
  t.file_open = false;
  const bool whole = result == 0 || result == 2;
  if (part_file_finish(t.part, whole, write_behind_on_disk(t.writing))) return 1;
  return result;
}

void prepare_batch_directory(Transfer& t, const char* name_or_path) {
  std::strncpy(t.directory, name_or_path, BATCH_DIRECTORY_SIZE - 2);
  t.directory[BATCH_DIRECTORY_SIZE - 2] = '\0';
  const std::size_t n = std::strlen(t.directory);
  if (n == 0 || t.directory[n - 1] != '/') {
    t.directory[n] = '/';  // n is at most the size less 2
    t.directory[n + 1] = '\0';
  }
}

}  // namespace

USHORT receive_file(const char* name_or_path, UCHAR protocol_letter, bool next_of_batch) {
  // One call's state, passed to each step; on the heap for its buffers.
  const auto state = std::make_unique<Transfer>();
  Transfer& t = *state;
  t.batch = protocol_letter == 'Y' || protocol_letter == 'G';
  t.next_of_batch = t.batch && next_of_batch;
  t.streaming = protocol_letter == 'F' || protocol_letter == 'G';
  if (t.batch) {
    prepare_batch_directory(t, name_or_path);
  } else {
    std::strncpy(t.path, name_or_path, RECEIVE_PATH_SIZE - 1);
    t.path[RECEIVE_PATH_SIZE - 1] = '\0';
    if (!open_named_target(t)) {
      out_printf("\r\n\nError Opening file: %s\r\n", t.path);
      out_printf("%s\r\n", file_failure_reason(t.path, true));
      return 1;
    }
  }
  if (protocol_letter == 'C' || protocol_letter == 'Y') t.start_char = 'C', t.check_size = 2;
  if (protocol_letter == 'F' || protocol_letter == 'G') t.start_char = 'G', t.check_size = 2;

  // 100 ms to write, reads that wait for the whole count.
  take_port_over(port_takeover, {Millis{100}, HEADER_TIMEOUT, ReadMode::ALL_UNTIL_QUIET});
  // Between the files of a batch what has come is the sender's next header (a
  // sender may send it without waiting for the start character): it is kept.
  if (!t.next_of_batch) drain_input();
  out_printf("\r\n");
  send_byte(t.start_char);
  wait_note_show("Waiting for the sender ... (Esc stops)");
  int result = GO_ON;
  while (result == GO_ON) result = one_pass(t);
  wait_note_clear();

  result = close_target(t, result);
  if (result == 2)
    out_printf("\r%s received successfully.           \r\n", shown_name(t.path).text);
  if (result == 0) {
    if (t.batch)
      out_printf("\rBatch received successfully         \r\n");
    else
      out_printf("\r%s received successfully.           \r\n", shown_name(t.path).text);
  }
  give_port_back(port_takeover);
  return static_cast<USHORT>(result);
}
