/*
 * Runs a download as a loop over incoming frames: step reads a header and passes it to the routine
 * for its type, which reads any subpackets, answers the sender and returns GO_ON or ENDED. The
 * state of the session is in rx, where open tells whether a file is in hand and offset is the
 * place the sender is asked to go on from. Data passes from packet through store into file_buffer,
 * and is written when the next piece does not fit or the file is closed. These buffers are shared,
 * so one transfer runs at a time.
 */
#include "transfer/zmodem_receive.hpp"

#include <cinttypes>
#include <cstdio>
#include <cstring>

#include "platform/console_print.hpp"
#include "platform/dos_port.hpp"
#include "platform/file_status.hpp"
#include "transfer/zmodem_frame.hpp"
#include "transfer/zmodem_line.hpp"
#include "transfer/zmodem_progress.hpp"
#include "transfer/zmodem_target.hpp"
#include "transfer/zmodem_wire.hpp"

namespace {

constexpr int DATA_TICKS = 100;
constexpr int FIN_TICKS = 10;
// A sender that streams goes on for a while after a ZRPOS before it hears it.
constexpr std::size_t GARBAGE_LIMIT = 1 << 20;
// Larger than any subpacket, so one flush makes room for the next, and small enough for the USHORT
// count of DosWrite.
constexpr std::size_t FILE_BUFFER_SIZE = 32 * 1024;
constexpr std::size_t ATTN_SIZE = 32;

// What a step leaves: go on, or the transfer's end.
constexpr int GO_ON = 0, ENDED = 1;

// The handle in target is in use only while open is true. The offset includes the bytes still
// waiting in file_buffer, so it can be ahead of what has been written.
struct Receive {
  char directory[ZM_PATH_SIZE];
  ZTarget target;
  char offered[ZM_PATH_SIZE] = {};  // the name the sender gave
  bool open = false;
  ULONG offset = 0;  // bytes of the file in hand
  ULONG length = 0;  // as ZFILE gave it
  long long mtime = 0;
  ZProgress progress;
  int failed = 0;
  int errors = 0;
  bool completed = false;  // the sender ended the session with ZFIN
  UCHAR attn[ATTN_SIZE] = {};
  std::size_t buffered = 0;
};

Receive rx;
ZOut out;
UCHAR packet[ZM_SUBPACKET_MAX + 1];
UCHAR file_buffer[FILE_BUFFER_SIZE];

void send_header(UCHAR type, ULONG pos) {
  UCHAR hdr[4];
  zm_set_pos(hdr, pos);
  zm_hex_header(out, type, hdr);
  zm_send(out);
}

void send_zrinit() {
  // The first two bytes are the receiver's buffer size; 0 sets no limit, so the sender may stream.
  const UCHAR hdr[4] = {
      0, 0, 0,
      static_cast<UCHAR>(CANFDX | CANOVIO | CANFC32 | (zm_escaping_controls() ? ESCCTL : 0))};
  zm_hex_header(out, ZRINIT, hdr);
  zm_send(out);
}

// The sender's attention string first, so it stops streaming and listens.
void send_zrpos() {
  const std::size_t n = strnlen(reinterpret_cast<const char*>(rx.attn), ATTN_SIZE);
  if (n > 0) zm_send_bytes(rx.attn, n);
  send_header(ZRPOS, rx.offset);
}

bool flush_file() {
  if (rx.buffered == 0) return true;
  USHORT written = 0;
  const USHORT rc =
      DosWrite(rx.target.file, file_buffer, static_cast<USHORT>(rx.buffered), &written);
  if (rc != 0 || written != rx.buffered) {
    out_printf("\r\nFile write error: %u, %u bytes written\r\n",
               static_cast<unsigned>(rc != 0 ? rc : ERROR_WRITE_FAULT),
               static_cast<unsigned>(written));
    // Dropped after a failed write, so that close_unfinished does not try and report the same
    // bytes again.
    rx.buffered = 0;
    return false;
  }
  rx.buffered = 0;
  return true;
}

bool store(const UCHAR* data, std::size_t n) {
  // With 30000 bytes buffered and 8192 arriving, 38192 is over 32768, so the 30000 are written
  // first.
  if (rx.buffered + n > FILE_BUFFER_SIZE && !flush_file()) return false;
  std::memcpy(file_buffer + rx.buffered, data, n);
  rx.buffered += n;
  rx.offset += static_cast<ULONG>(n);
  return true;
}

// A file that did not arrive whole keeps what came, so a resume can go on.
void close_unfinished() {
  // Does nothing after take_eof, which clears open, so a file that ended properly is not counted
  // as failed.
  if (!rx.open) return;
  flush_file();
  DosClose(rx.target.file);
  rx.open = false;
  ++rx.failed;
  out_printf("\r\n%s kept as it is: %lu of %lu bytes, for a resume\r\n", rx.target.path,
             static_cast<unsigned long>(rx.offset), static_cast<unsigned long>(rx.length));
}

int cancel_by_user() {
  zm_send_bytes(zm_cancel_sequence, sizeof zm_cancel_sequence);
  out_printf("\rDownload aborted.             \r\n");
  return ENDED;
}

// An error that ends the transfer at once, or GO_ON for one to retry.
int fatal(int code) {
  if (code == ZM_ESCAPE) return cancel_by_user();
  if (code == ZM_LOST) {
    out_printf("\r\nPort lost: transfer stopped\r\n");
    return ENDED;
  }
  if (code == ZM_CANCELLED) {
    out_printf("\rReceived CAN                         \r\n");
    return ENDED;
  }
  // Time-outs, failed checks, garbage and bad or overlong subpackets come here; the caller counts
  // them and asks again.
  return GO_ON;
}

int too_many_errors() {
  out_printf("\rError: timed out or too many errors  \r\n");
  zm_send_bytes(zm_cancel_sequence, sizeof zm_cancel_sequence);
  return ENDED;
}

// Retries after a bad or missing frame: where the file stands, or the start.
int retry() {
  // A good subpacket, a newly opened file or a finished one sets the count back to 0, so only the
  // eleventh error without such progress gives up. On a silent line that is 11 waits of 10 s.
  if (++rx.errors > ZM_MAX_ERRORS) return too_many_errors();
  if (rx.open)
    send_zrpos();
  else
    send_zrinit();
  return GO_ON;
}

// The name points into packet, so it holds only until the next subpacket is read; take_file copies
// it to rx.offered.
struct FileOffer {
  const char* name;
  ULONG length = 0;
  long long mtime = 0;
  int files_left = 0;
};

FileOffer parse_offer(std::size_t n) {
  // The reader stores at most ZM_SUBPACKET_MAX bytes and packet has one more, so there is room for
  // this zero even at full length. It stops strlen and sscanf when the sender left the text
  // unterminated.
  packet[n] = 0;
  FileOffer offer;
  offer.name = reinterpret_cast<const char*>(packet);
  const std::size_t name_len = std::strlen(offer.name);
  if (name_len + 1 < n) {
    unsigned long length = 0, mode = 0, serial = 0;
    unsigned long long mtime = 0;
    int left = 0;
    // The fields follow the name's zero byte, and a sender may stop after any of them; those not
    // given stay 0. "1024 0 100644 0 3" gives length 1024, no time and 3 files left.
    const int got = std::sscanf(offer.name + name_len + 1, "%lu %llo %lo %lo %d", &length, &mtime,
                                &mode, &serial, &left);
    if (got >= 1) offer.length = static_cast<ULONG>(length);
    if (got >= 2) offer.mtime = static_cast<long long>(mtime);
    if (got >= 5) offer.files_left = left;
  }
  return offer;
}

int take_file(const UCHAR hdr[4]) {
  std::size_t n = 0;
  const int end = zm_read_subpacket(packet, ZM_SUBPACKET_MAX, &n, zm_frame_crc32, DATA_TICKS);
  if (end < 0) {
    if (fatal(end) == ENDED) return ENDED;
    if (++rx.errors > ZM_MAX_ERRORS) return too_many_errors();
    // Asks for the ZFILE again; retry would send a ZRPOS for a file still open, or a ZRINIT.
    send_header(ZNAK, 0);
    return GO_ON;
  }
  const FileOffer offer = parse_offer(n);
  // The same offer again before any data (the sender missed our ZRPOS): the
  // answer again.
  if (rx.open && rx.offset == rx.target.offset && std::strcmp(offer.name, rx.offered) == 0) {
    send_zrpos();
    return GO_ON;
  }
  // Must come before zm_open_target fills rx.target, which still holds the open file's handle and
  // path.
  close_unfinished();
  std::snprintf(rx.offered, sizeof rx.offered, "%s", offer.name);
  rx.length = offer.length;
  rx.mtime = offer.mtime;
  const bool resume = (hdr[ZF0] & 0x7F) == ZCRESUM;
  const ZTargetKind kind =
      zm_open_target(rx.directory, offer.name, offer.length, resume, &rx.target);
  zm_progress_file(rx.progress, rx.target.path, offer.length, offer.files_left);
  switch (kind) {
    case ZTargetKind::renamed:
      out_printf("\r%s exists: receiving as %s\r\n", offer.name, rx.target.path);
      break;
    case ZTargetKind::resumed:
      out_printf("\rResuming %s at %lu of %lu bytes\r\n", rx.target.path,
                 static_cast<unsigned long>(rx.target.offset),
                 static_cast<unsigned long>(offer.length));
      break;
    // This case and the next two return with open still false, so take_data passes over whatever
    // the sender still streams for the file. A file already whole is not a failure.
    case ZTargetKind::complete:
      out_printf("\r%s is already whole: skipped\r\n", rx.target.path);
      send_header(ZSKIP, 0);
      return GO_ON;
    case ZTargetKind::refused:
      out_printf("\r\nFile name refused: %s\r\n", rx.target.path);
      ++rx.failed;
      send_header(ZSKIP, 0);
      return GO_ON;
    case ZTargetKind::failed:
      out_printf("\r\n\nError Opening file: %s\r\n", rx.target.path);
      ++rx.failed;
      send_header(ZSKIP, 0);
      return GO_ON;
    case ZTargetKind::fresh:
      break;
  }
  rx.open = true;
  rx.offset = rx.target.offset;
  rx.buffered = 0;
  rx.errors = 0;
  zm_progress_start(rx.progress, rx.offset);
  send_zrpos();
  return GO_ON;
}

int take_data(const UCHAR hdr[4]) {
  if (!rx.open) return GO_ON;  // what a skipped file still sends
  // Storing data from another place would leave a gap or a repeat in the file, so the sender is
  // sent back to rx.offset.
  if (zm_pos(hdr) != rx.offset) return retry();
  const bool crc32 = zm_frame_crc32;
  for (;;) {
    std::size_t n = 0;
    const int end = zm_read_subpacket(packet, ZM_SUBPACKET_MAX, &n, crc32, DATA_TICKS);
    if (end < 0) {
      if (fatal(end) == ENDED) return ENDED;
      // The damaged subpacket did not move rx.offset: after three good ones of 1024 bytes from the
      // start, the ZRPOS asks for 3072.
      return retry();
    }
    if (!store(packet, n)) {
      // Sending the data again would not cure a disk error, so the session is cancelled;
      // close_unfinished then counts the file as failed.
      zm_send_bytes(zm_cancel_sequence, sizeof zm_cancel_sequence);
      return ENDED;
    }
    rx.errors = 0;
    zm_progress_show(rx.progress, rx.offset);
    // ZCRCQ wants an answer and the frame goes on, ZCRCW wants one and ends the frame, ZCRCE ends
    // it without one, and ZCRCG does neither.
    if (end == ZCRCQ || end == ZCRCW) send_header(ZACK, rx.offset);
    if (end == ZCRCW || end == ZCRCE) return GO_ON;
  }
}

int take_eof(const UCHAR hdr[4]) {
  if (!rx.open) {
    send_zrinit();
    return GO_ON;
  }
  // An end at another place may have gone out before our ZRPOS reached the
  // sender: it is passed over, and the sender hears our ZRPOS.
  if (zm_pos(hdr) != rx.offset) return GO_ON;
  const bool written = flush_file();
  // Set after the last flush, since a later write would change the modification time again.
  if (rx.mtime > 0) set_file_mtime(rx.target.file, rx.mtime);
  DosClose(rx.target.file);
  rx.open = false;
  if (!written) {
    ++rx.failed;
    zm_send_bytes(zm_cancel_sequence, sizeof zm_cancel_sequence);
    return ENDED;
  }
  zm_progress_show(rx.progress, rx.offset, true);
  out_printf("\r%s received whole: %lu bytes                \r\n", rx.target.path,
             static_cast<unsigned long>(rx.offset));
  rx.errors = 0;
  send_zrinit();
  return GO_ON;
}

int take_sinit(const UCHAR hdr[4]) {
  std::size_t n = 0;
  const int end = zm_read_subpacket(packet, ZM_SUBPACKET_MAX, &n, zm_frame_crc32, DATA_TICKS);
  if (end < 0) return fatal(end) == ENDED ? ENDED : retry();
  if (hdr[ZF0] & TESCCTL) zm_escape_controls(true);
  std::memset(rx.attn, 0, sizeof rx.attn);
  // At most 31 bytes are copied into the cleared array, so a zero always ends the string for
  // send_zrpos.
  std::memcpy(rx.attn, packet, n < ATTN_SIZE - 1 ? n : ATTN_SIZE - 1);
  send_header(ZACK, 1);
  return GO_ON;
}

// The sender's ZFIN is answered, and its "OO" taken if it comes.
void finish() {
  // Set before the "OO" is awaited, so a sender that leaves it out does not turn a good transfer
  // into a failure.
  rx.completed = true;
  send_header(ZFIN, 0);
  for (int i = 0; i < 2; ++i) {
    const int c = zm_raw(FIN_TICKS);
    if (c != 'O') break;
  }
}

int step() {
  UCHAR hdr[4] = {};
  const int type = zm_read_header(hdr, ZM_HEADER_TICKS, GARBAGE_LIMIT);
  switch (type) {
    case ZRQINIT:
      // Counted as an error, so a sender that never hears the ZRINIT cannot keep the loop going
      // for ever.
      if (++rx.errors > ZM_MAX_ERRORS) return too_many_errors();
      send_zrinit();
      return GO_ON;
    case ZSINIT:
      return take_sinit(hdr);
    case ZFILE:
      return take_file(hdr);
    case ZDATA:
      return take_data(hdr);
    case ZEOF:
      return take_eof(hdr);
    case ZFIN:
      finish();
      return ENDED;
    case ZCAN:
    case ZABORT:
      out_printf("\rReceived CAN                         \r\n");
      return ENDED;
    case ZFREECNT:
      // Free space is not measured; the answer is the largest number the four header bytes can
      // hold.
      send_header(ZACK, 0xFFFFFFFFUL);
      return GO_ON;
    case ZCOMMAND:
      // A sender's command is never run here.
      out_printf("\r\nThe sender's command refused\r\n");
      zm_send_bytes(zm_cancel_sequence, sizeof zm_cancel_sequence);
      return ENDED;
    default:
      // Frame types not expected here are positive, so they skip fatal and count as errors in
      // retry.
      if (type < 0 && fatal(type) == ENDED) return ENDED;
      return retry();
  }
}

void set_directory(const char* directory) {
  std::snprintf(rx.directory, sizeof rx.directory, "%s", directory[0] ? directory : ".");
  const std::size_t n = std::strlen(rx.directory);
  // An empty argument has become "." above, so n is at least 1; "" ends as "./" and "in" as "in/".
  // The size test leaves room for the slash and the final zero.
  if (rx.directory[n - 1] != '/' && n + 1 < sizeof rx.directory) std::strcat(rx.directory, "/");
}

}  // namespace

USHORT zmodem_receive(const char* directory) {
  rx = Receive{};
  set_directory(directory);
  zm_escape_controls(false);
  // Taken before the directory is checked, because the cancel sequence for a bad one goes out
  // through the port.
  zm_line_take();
  if (!is_directory(rx.directory)) {
    // The sender is told at once, not left waiting for a ZRINIT.
    out_printf("\r\nNot a directory: %s\r\n", rx.directory);
    zm_send_bytes(zm_cancel_sequence, sizeof zm_cancel_sequence);
    zm_line_give_back();
    return 1;
  }
  out_printf("\r\nZModem receive into %s\r\n", rx.directory);
  send_zrinit();
  while (step() == GO_ON) {
  }
  // Every way out of the loop passes here, so a file still open after Esc, a cancel or a lost port
  // is closed and counted as failed.
  close_unfinished();
  zm_line_give_back();
  return rx.completed && rx.failed == 0 ? 0 : 1;
}
