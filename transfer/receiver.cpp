/*
 * Receives one file per call over the serial port in blocks of 128 or 1024 bytes, with the port's
 * settings changed for the run and put back afterwards. receive_file drives it: it reads a block's
 * first byte itself, leaves the rest to read_block, and lets the outcome choose between ACK, NAK,
 * cancel and a write to disk. In a batch, block 0 supplies the name, which batch_target joins to
 * batch_directory in receive_path for open_target. Paths, settings and block_buffer are shared
 * globals, so two receives must not run at once.
 */
#include "transfer/receiver.hpp"

#include <cstring>

#include "core/port_watch.hpp"
#include "core/shared_state.hpp"
#include "platform/console_print.hpp"
#include "platform/dos_port.hpp"
#include "transfer/abort_poll.hpp"
#include "transfer/block_reader.hpp"

const UCHAR cancel_sequence[6] = {0x18, 0x18, 0x18, 0x08, 0x08, 0x08};
char receive_path[RECEIVE_PATH_SIZE];
char batch_directory[BATCH_DIRECTORY_SIZE];

namespace {

constexpr UCHAR SOH = 0x01, STX = 0x02, EOT = 0x04, ACK = 0x06, NAK = 0x15, CAN = 0x18;

DCBINFO saved_dcb;
LINECONTROL saved_line_control;
DCBINFO receive_dcb;
LINECONTROL receive_line_control = {8, 0, 0, 0};

void send_bytes(const UCHAR* bytes, USHORT n) {
  USHORT written;
  DosWrite(com_handle, bytes, n, &written);
}

void send_byte(UCHAR b) {
  send_bytes(&b, 1);
}

void send_cancel() {
  send_bytes(cancel_sequence, sizeof cancel_sequence);
}

// The ioctl takes a whole DCB, so receive_dcb must already be filled from saved_dcb; only the
// time-out changes between calls.
void set_read_timeout(USHORT timeout) {
  receive_dcb.usReadTimeout = timeout;
  DosDevIOCtl(nullptr, &receive_dcb, ASYNC_SETDCBINFO, IOCTL_ASYNC, com_handle);
}

bool open_target(HFILE* file) {
  USHORT action;
  return DosOpen(receive_path, file, &action, 0, 0,
                 OPEN_ACTION_CREATE_IF_NEW | OPEN_ACTION_REPLACE_IF_EXISTS,
                 OPEN_ACCESS_READWRITE | OPEN_SHARE_DENYWRITE, 0) == 0;
}

// As strtol with base 10 over text of at most n bytes (it need not be
// terminated); an overflow gives the largest signed 32-bit value.
unsigned long length_of(const char* text, std::size_t n) {
  std::size_t i = 0;
  while (i < n && (text[i] == ' ' || (text[i] >= '\t' && text[i] <= '\r'))) ++i;
  bool negative = false;
  if (i < n && (text[i] == '+' || text[i] == '-')) negative = text[i++] == '-';
  long long v = 0;
  bool overflow = false;
  for (; i < n && text[i] >= '0' && text[i] <= '9'; ++i) {
    v = v * 10 + (text[i] - '0');
    // Once past the limit, v is set to 0x80000000 again at each further digit, so a long run of
    // digits cannot overflow v itself. "2147483648" ends as 2147483647, while "-2147483648" is
    // still in range.
    if (v > 0x7FFFFFFFLL + (negative ? 1 : 0)) overflow = true, v = 0x7FFFFFFFLL + 1;
  }
  if (overflow) return negative ? 0x80000000UL : 0x7FFFFFFFUL;
  return static_cast<unsigned long>(static_cast<unsigned int>(negative ? -v : v));
}

// Puts the header's name below the batch directory into receive_path:
// backslashes become '/', the name (not the directory) is lowered. False when the
// name must not be used: absolute, a ".." component, a control character, or too
// long; receive_path then shows it cut to fit, with '?' for control characters.
bool batch_target(const char* name, std::size_t len) {
  // The directory must be shorter than RECEIVE_PATH_SIZE: both the copy and the subtraction for
  // keep rely on it.
  const std::size_t dir_len = std::strlen(batch_directory);
  std::memcpy(receive_path, batch_directory, dir_len);
  bool usable = dir_len + len + 1 <= RECEIVE_PATH_SIZE;
  const std::size_t keep = usable ? len : RECEIVE_PATH_SIZE - 1 - dir_len;
  char* out = receive_path + dir_len;
  for (std::size_t i = 0; i < keep; ++i) {
    auto c = static_cast<unsigned char>(name[i]);
    if (c < 0x20 || c == 0x7F) usable = false, c = '?';
    // Turned before the checks below, so "..\x" and "\x" are caught like "../x" and "/x".
    if (c == '\\') c = '/';
    if (c >= 'A' && c <= 'Z') c = static_cast<unsigned char>(c - 'A' + 'a');
    out[i] = static_cast<char>(c);
  }
  out[keep] = '\0';
  if (out[0] == '/') usable = false;
  for (const char* p = out; *p;) {
    const char* end = std::strchr(p, '/');
    const std::size_t part = end ? static_cast<std::size_t>(end - p) : std::strlen(p);
    if (part == 2 && p[0] == '.' && p[1] == '.') usable = false;
    if (!end) break;
    p = end + 1;
  }
  return usable;
}

}  // namespace

// Returns 0 when the file or the whole batch is done, 1 on failure, and 2 when one file of a batch
// is done; the next call then starts again at block 1 and asks for the next header.
USHORT receive_file(const char* name_or_path, UCHAR protocol_letter) {
  const bool batch = protocol_letter == 'Y' || protocol_letter == 'G';
  const bool streaming = protocol_letter == 'F' || protocol_letter == 'G';
  bool file_open = false;
  HFILE file = 0;

  if (batch) {
    std::strncpy(batch_directory, name_or_path, BATCH_DIRECTORY_SIZE - 2);
    batch_directory[BATCH_DIRECTORY_SIZE - 2] = '\0';
    const std::size_t n = std::strlen(batch_directory);
    if (n == 0 || batch_directory[n - 1] != '/') std::strcat(batch_directory, "/");
  } else {
    std::strncpy(receive_path, name_or_path, RECEIVE_PATH_SIZE - 1);
    receive_path[RECEIVE_PATH_SIZE - 1] = '\0';
    if (!open_target(&file)) {
      out_printf("\r\n\nError Opening file: %s\r\n", receive_path);
      return 1;
    }
    file_open = true;
  }

  UCHAR start_char = NAK;
  USHORT check_size = 1;
  // NAK asks for a one-byte checksum, 'C' for a two-byte CRC, and 'G' for a CRC with no ACK per
  // block; X keeps the NAK.
  if (protocol_letter == 'C' || protocol_letter == 'Y') start_char = 'C', check_size = 2;
  if (protocol_letter == 'F' || protocol_letter == 'G') start_char = 'G', check_size = 2;

  // Saved before the first change. From here on an exit must pass the code after the loop, so
  // leave the loop with break: a return would keep the file open and the port in its transfer
  // settings.
  DosDevIOCtl(&saved_dcb, nullptr, ASYNC_GETDCBINFO, IOCTL_ASYNC, com_handle);
  DosDevIOCtl(&saved_line_control, nullptr, ASYNC_GETLINECTRL, IOCTL_ASYNC, com_handle);
  receive_dcb = saved_dcb;
  receive_dcb.usWriteTimeout = 10;
  receive_dcb.usReadTimeout = HEADER_TIMEOUT;
  // These flag bytes are assigned whole, not merged, so bits set in them before do not carry over
  // into the transfer.
  receive_dcb.fbCtlHndShake = 0x01;
  receive_dcb.fbFlowReplace = 0x40;
  receive_dcb.fbTimeout = 0x02;
  DosDevIOCtl(nullptr, &receive_dcb, ASYNC_SETDCBINFO, IOCTL_ASYNC, com_handle);
  DosDevIOCtl(nullptr, &receive_line_control, ASYNC_SETLINECTRL, IOCTL_ASYNC, com_handle);
  drain_input();
  out_printf("\r\n");

  UCHAR expected_block = 1;
  unsigned long bytes_received = 0;
  unsigned long declared_length = 0;
  int error_count = 0;
  bool header_taken = false;
  USHORT result = 0;
  send_byte(start_char);

  for (;;) {
    if (escape_pressed() == 1) {
      out_printf("\rDownload aborted.             \r\n");
      drain_input();
      send_cancel();
      result = 1;
      break;
    }
    // Set again on each pass, because reading a block's body leaves BODY_TIMEOUT in force.
    set_read_timeout(HEADER_TIMEOUT);
    // A sender that does not answer 'C' may know only checksums, so before the first data block it
    // is offered NAK instead.
    if (error_count == FALLBACK_ERRORS && bytes_received == 0) start_char = NAK, check_size = 1;
    if (error_count == MAX_ERRORS) {
      out_printf("\rError: timed out or too many errors  \r\n");
      drain_input();
      send_cancel();
      result = 1;
      break;
    }
    UCHAR first = 0;
    USHORT got = 0;
    DosRead(com_handle, &first, 1, &got);
    if (got == 0 && port_gone()) {
      out_printf("\r\nPort lost: transfer stopped\r\n");
      result = 1;
      break;
    }
    if (got == 0) {
      send_byte(start_char);
      ++error_count;
      continue;
    }
    if (first == EOT) {
      out_printf("\r\nReceived EOT\r\n");
      drain_input();
      send_byte(ACK);
      result = batch ? 2 : 0;
      break;
    }
    if (first == CAN) {
      out_printf("\rReceived CAN                         \r\n");
      drain_input();
      result = 1;
      break;
    }
    if (first != SOH && first != STX) continue;

    const USHORT block_size = first == SOH ? 128 : 1024;
    set_read_timeout(BODY_TIMEOUT);
    const block_outcome outcome = read_block(block_size, check_size, expected_block);
    if (outcome == block_outcome::packet_error || outcome == block_outcome::check_error) {
      // A streaming sender waits for no reply, so a bad block cannot be asked for again.
      if (streaming) {
        out_printf("\rDownload aborted.             \r\n");
        send_cancel();
        result = 1;
        break;
      }
      // Drained first, so the rest of the bad block is not read as the start of the resent one.
      drain_input();
      send_byte(NAK);
      ++error_count;
      continue;
    }
    if (outcome == block_outcome::out_of_sequence) {
      drain_input();
      send_cancel();
      result = 1;
      break;
    }
    const UCHAR* data = block_buffer + 2;
    // A header is block 0, which read_block reports as the one before expected block 1. The number
    // alone is not enough: after 256 data blocks expected_block is 1 again and a repeat also
    // carries 0, but bytes_received is then not 0.
    if (outcome == block_outcome::previous_block) {
      if (!streaming) send_byte(ACK);
      error_count = 0;
      // A repeat, or a header again because the sender missed its ACK.
      if (block_buffer[0] != 0 || bytes_received != 0 || header_taken) continue;
      header_taken = true;
      const char* text = reinterpret_cast<const char*>(data);
      const std::size_t name_len = strnlen(text, block_size);
      if (name_len > 0) {
        out_printf("\rFilename header: %.*s\r\n", static_cast<int>(name_len), text);
      }
      if (batch) {
        if (name_len == 0) {
          out_printf("\rEnd of Batch\r\n");
          result = 0;
          break;
        }
        if (!batch_target(text, name_len) || !open_target(&file)) {
          out_printf("\r\n\nError Opening file: %s\r\n", receive_path);
          drain_input();
          send_cancel();
          result = 1;
          break;
        }
        file_open = true;
      }
      // The length follows the name's terminator: "a.txt", a zero byte and "1000" give after = 6
      // and a length of 1000. A name filling the block leaves no text, and length_of returns 0.
      const std::size_t after = name_len < block_size ? name_len + 1 : block_size;
      declared_length = length_of(text + after, block_size - after);
      out_printf("\rFile length:    %lu\r\n", declared_length);
      continue;
    }

    // A new data block.
    if (bytes_received == 0)
      out_printf(check_size == 1 ? "\rChecksum protocol in use\r\n" : "\rCRC protocol in use\r\n");
    bytes_received += block_size;
    out_printf("\rBytes received: %lu\r", bytes_received);
    // The ACK goes out before the disk write, so a write that fails can only be answered with a
    // cancel.
    if (!streaming) send_byte(ACK);
    if (!file_open) {
      out_printf("\r\nProtocol error: No file specified\r\n");
      drain_input();
      send_cancel();
      result = 1;
      break;
    }
    USHORT written = 0;
    const USHORT rc = DosWrite(file, data, block_size, &written);
    if (rc != 0 || written != block_size) {
      out_printf("\r\nFile write error: %u, %u bytes written\r\n", static_cast<unsigned>(rc),
                 static_cast<unsigned>(written));
      drain_input();
      send_cancel();
      result = 1;
      break;
    }
    ++expected_block;
    error_count = 0;
  }

  // Blocks are written whole, so the last one may carry padding: 1000 declared bytes received in a
  // 1024-byte block are cut by 24. A length of 0 counts as unknown and cuts nothing.
  if (file_open && declared_length != 0 && bytes_received > declared_length) {
    DosNewSize(file, declared_length);
    out_printf("\r%s received: %lu bytes           \r\n", receive_path, declared_length);
  }
  if (file_open) DosClose(file);
  if (result == 2) out_printf("\r%s received successfully.           \r\n", receive_path);
  if (result == 0) {
    if (batch)
      out_printf("\rBatch received successfully         \r\n");
    else
      out_printf("\r%s received successfully.           \r\n", receive_path);
  }
  USHORT rc = DosDevIOCtl(nullptr, &saved_dcb, ASYNC_SETDCBINFO, IOCTL_ASYNC, com_handle);
  if (rc != 0) out_printf("\r\nDevIOCtl 53h Error: %x\r\n", static_cast<unsigned>(rc));
  rc = DosDevIOCtl(nullptr, &saved_line_control, ASYNC_SETLINECTRL, IOCTL_ASYNC, com_handle);
  if (rc != 0) out_printf("\r\nDevIOCtl 42h Error: %x\r\n", static_cast<unsigned>(rc));
  return result;
}
