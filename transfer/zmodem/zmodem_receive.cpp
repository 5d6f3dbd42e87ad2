#include "transfer/zmodem/zmodem_receive.hpp"

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <memory>

#include "options/session_options.hpp"
#include "platform/console_print.hpp"
#include "platform/file_status.hpp"
#include "receive/receive_loop.hpp"
#include "transfer/abort_poll.hpp"
#include "transfer/shown_name.hpp"
#include "transfer/zmodem/zmodem_frame.hpp"
#include "transfer/zmodem/zmodem_line.hpp"
#include "transfer/zmodem/zmodem_progress.hpp"
#include "transfer/zmodem/zmodem_target.hpp"
#include "transfer/zmodem/zmodem_wire.hpp"

bool take_zmodem_resume_option(const char*) {
  session_options.zmodem_resume = true;
  return true;
}

namespace {

constexpr int DATA_TICKS = 100;
constexpr int FIN_TICKS = 10;
constexpr ULONG TICK_MS = 100;
// A sender that streams goes on for a while after a ZRPOS before it hears it.
constexpr std::size_t GARBAGE_LIMIT = 1 << 20;
constexpr std::size_t FILE_BUFFER_SIZE = 32 * 1024;
constexpr std::size_t ATTN_SIZE = 32;
constexpr UCHAR BS = 0x08;
// A manual receive waits for its sender as long as its retries last.
constexpr ULONG NO_LIMIT_MS = 0x7FFFFFFF;

// What a step leaves: go on, or the transfer's end.
constexpr int GO_ON = 0, ENDED = 1;

// How the transfer ended, for what is done with the line's bytes after it.
enum class End { done, our_cancel, their_cancel, lost, no_sender };

struct Receive {
  char directory[ZM_PATH_SIZE];
  bool by_host = false;  // the host's sz started it
  ZTarget target;
  char offered[ZM_PATH_SIZE] = {};  // the name the sender gave
  bool open = false;
  unsigned long long offset = 0;   // bytes of the file in hand
  unsigned long long on_disk = 0;  // ... of them written to it
  unsigned long long length = 0;   // as ZFILE gave it
  long long mtime = 0;
  ZProgress progress;
  int failed = 0;
  int errors = 0;
  bool completed = false;  // the sender ended the session with ZFIN
  bool file_seen = false;  // a ZFILE came: a sender is there
  End end = End::done;
  UCHAR attn[ATTN_SIZE] = {};
  std::size_t buffered = 0;
  ZOut out{};
  UCHAR packet[ZM_SUBPACKET_MAX + 1] = {};
  UCHAR file_buffer[FILE_BUFFER_SIZE] = {};
  UCHAR kept[ZM_START_KEPT] = {};
  ZHeaderWatch watch{};
};

void send_header(Receive& rx, UCHAR type, ULONG pos) {
  UCHAR hdr[4];
  zm_set_pos(hdr, pos);
  zm_hex_header(rx.out, type, hdr);
  zm_send(rx.out);
}

void send_zrinit(Receive& rx) {
  const UCHAR hdr[4] = {
      0, 0, 0,
      static_cast<UCHAR>(CANFDX | CANOVIO | CANFC32 | (zm_escaping_controls() ? ESCCTL : 0))};
  zm_hex_header(rx.out, ZRINIT, hdr);
  zm_send(rx.out);
}

void send_cancel() {
  zm_send_bytes(zm_cancel_sequence, sizeof zm_cancel_sequence);
}

// Positions on the wire have 32 bits.
ULONG wire_pos(unsigned long long offset) {
  return static_cast<ULONG>(offset & 0xFFFFFFFFULL);
}

// The sender's attention string first, so it stops streaming and listens.
void send_zrpos(Receive& rx) {
  const std::size_t n = strnlen(reinterpret_cast<const char*>(rx.attn), ATTN_SIZE);
  if (n > 0) zm_send_bytes(rx.attn, n);
  send_header(rx, ZRPOS, wire_pos(rx.offset));
}

// Writes the buffer; a failure is said with its reason, and the file then holds
// what reached it.
bool flush_file(Receive& rx) {
  std::size_t done = 0;
  const std::error_code ec = rx.target.file.write({rx.file_buffer, rx.buffered}, &done);
  rx.on_disk += done;
  rx.buffered = 0;
  if (!ec) return true;
  rx.offset = rx.on_disk;
  out_printf("\r\nFile write error: %s; %llu bytes of %s written\r\n", ec.message().c_str(),
             rx.on_disk, shown_name(rx.target.path).text);
  return false;
}

bool store(Receive& rx, const UCHAR* data, std::size_t n) {
  if (rx.buffered + n > FILE_BUFFER_SIZE && !flush_file(rx)) return false;
  std::memcpy(rx.file_buffer + rx.buffered, data, n);
  rx.buffered += n;
  rx.offset += n;
  return true;
}

// What is left of a file that did not arrive whole: its part, kept for a resume,
// or nothing when no byte reached it.
void report_left(Receive& rx) {
  zm_end_target(&rx.target, false, rx.on_disk, rx.length);
  if (rx.on_disk == 0) return;
  out_printf("\r\n%s%s kept as it is: %llu of %llu bytes, for a resume%s\r\n",
             shown_name(rx.target.path).text, ZM_PART_SUFFIX, rx.on_disk, rx.length,
             session_options.zmodem_resume ? "" : " with --zmodem-resume");
}

void close_unfinished(Receive& rx) {
  if (!rx.open) return;
  flush_file(rx);
  rx.target.file.close();
  rx.open = false;
  ++rx.failed;
  report_left(rx);
}

int cancel_ours(Receive& rx) {
  send_cancel();
  rx.end = End::our_cancel;
  return ENDED;
}

int cancel_by_user(Receive& rx) {
  send_cancel();
  out_printf("\rDownload aborted.             \r\n");
  rx.end = End::our_cancel;
  return ENDED;
}

int cancelled_by_sender(Receive& rx) {
  out_printf("\rReceived CAN                         \r\n");
  rx.end = End::their_cancel;
  return ENDED;
}

// An error that ends the transfer at once, or GO_ON for one to retry.
int fatal(Receive& rx, int code) {
  if (code == ZM_ESCAPE) return cancel_by_user(rx);
  if (code == ZM_LOST) {
    out_printf("\r\nPort lost: transfer stopped\r\n");
    rx.end = End::lost;
    return ENDED;
  }
  if (code == ZM_CANCELLED) return cancelled_by_sender(rx);
  return GO_ON;
}

int too_many_errors(Receive& rx) {
  out_printf("\rError: timed out or too many errors  \r\n");
  return cancel_ours(rx);
}

// Retries after a bad or missing frame: where the file stands, or the start.
int retry(Receive& rx) {
  if (++rx.errors > ZM_MAX_ERRORS) return too_many_errors(rx);
  if (rx.open)
    send_zrpos(rx);
  else
    send_zrinit(rx);
  return GO_ON;
}

struct FileOffer {
  const char* name;
  unsigned long long length = 0;
  long long mtime = 0;
  long long files_left = 0;
};

// The next number of the info fields in base, or 0 when there is none; past
// the largest value it stays there.
unsigned long long info_field(const char*& p, int base) {
  char* end = nullptr;
  errno = 0;
  const unsigned long long v = std::strtoull(p, &end, base);
  if (end == p) return 0;
  p = end;
  return v;
}

FileOffer parse_offer(Receive& rx, std::size_t n) {
  rx.packet[n] = 0;
  FileOffer offer;
  offer.name = reinterpret_cast<const char*>(rx.packet);
  const std::size_t name_len = std::strlen(offer.name);
  if (name_len + 1 < n) {
    const char* p = offer.name + name_len + 1;
    // length, modification time, mode, serial number, files left, bytes left
    offer.length = info_field(p, 10);
    const unsigned long long mtime = info_field(p, 8);
    offer.mtime = mtime > 0x7FFFFFFFFFFFULL ? 0 : static_cast<long long>(mtime);
    info_field(p, 8);
    info_field(p, 8);
    const unsigned long long left = info_field(p, 10);
    offer.files_left = left > static_cast<unsigned long long>(ZM_MAX_FILES_LEFT)
                           ? 0
                           : static_cast<long long>(left);
  }
  return offer;
}

// Why no file could be made, in words.
const char* open_failure(const ZTarget& t) {
  if (t.error == std::errc::file_exists) return "Every free name up to .999 is taken";
  static thread_local std::string text;
  text = t.error.message();
  return text.c_str();
}

// The name a file goes under: as offered, or for the host's own start only its
// last component without leading dots (said when that changes it). Null when
// nothing is left of it.
const char* stored_name(Receive& rx, const char* offered, char* stored, std::size_t size) {
  if (!rx.by_host) return offered;
  if (!zm_host_name(offered, stored, size)) return nullptr;
  if (std::strcmp(stored, offered) != 0)
    out_printf("\r\nThe sender's name %s is stored as %s\r\n", shown_name(offered).text,
               shown_name(stored).text);
  return stored;
}

int refuse_file(Receive& rx, const char* line, const char* name, const char* reason) {
  out_printf(line, shown_name(name).text);
  if (reason != nullptr) out_printf("%s\r\n", reason);
  ++rx.failed;
  send_header(rx, ZSKIP, 0);
  return GO_ON;
}

int take_file(Receive& rx, const UCHAR hdr[4]) {
  std::size_t n = 0;
  const int end = zm_read_subpacket(rx.packet, ZM_SUBPACKET_MAX, &n, zm_frame_crc32, DATA_TICKS);
  if (end < 0) {
    if (fatal(rx, end) == ENDED) return ENDED;
    if (++rx.errors > ZM_MAX_ERRORS) return too_many_errors(rx);
    send_header(rx, ZNAK, 0);
    return GO_ON;
  }
  rx.file_seen = true;
  zm_header_watch = nullptr;
  const FileOffer offer = parse_offer(rx, n);
  // The same offer again before any data (the sender missed our ZRPOS): the
  // answer again.
  if (rx.open && rx.offset == rx.target.offset && std::strcmp(offer.name, rx.offered) == 0) {
    send_zrpos(rx);
    return GO_ON;
  }
  close_unfinished(rx);
  std::snprintf(rx.offered, sizeof rx.offered, "%s", offer.name);
  rx.length = offer.length;
  rx.mtime = offer.mtime;
  char stored[ZM_PATH_SIZE];
  const char* name = stored_name(rx, offer.name, stored, sizeof stored);
  if (name == nullptr) return refuse_file(rx, "\r\nFile name refused: %s\r\n", offer.name, nullptr);
  const bool resume = (hdr[ZF0] & 0x7F) == ZCRESUM && session_options.zmodem_resume;
  const ZTargetKind kind = zm_open_target(rx.directory, name, offer.length, resume, &rx.target);
  if (rx.target.too_far)
    out_printf("\r\n%s%s is too long to resume (4 GiB or more): received anew\r\n",
               shown_name(rx.target.path).text, ZM_PART_SUFFIX);
  switch (kind) {
    case ZTargetKind::refused:
      return refuse_file(rx, "\r\nFile name refused: %s\r\n", name, nullptr);
    case ZTargetKind::failed:
      return refuse_file(rx, "\r\n\nError Opening file: %s\r\n", rx.target.path,
                         open_failure(rx.target));
    case ZTargetKind::renamed:
      out_printf("\r%s%s exists: receiving as %s\r\n", shown_name(name).text,
                 rx.target.part_taken ? ZM_PART_SUFFIX : "", shown_name(rx.target.path).text);
      break;
    case ZTargetKind::resumed:
      out_printf("\rResuming %s at %llu of %llu bytes\r\n", shown_name(rx.target.path).text,
                 rx.target.offset, offer.length);
      break;
    case ZTargetKind::fresh:
      break;
  }
  zm_progress_file(rx.progress, rx.target.path, offer.length, offer.files_left);
  rx.open = true;
  rx.offset = rx.on_disk = rx.target.offset;
  rx.buffered = 0;
  rx.errors = 0;
  zm_progress_start(rx.progress, rx.offset);
  send_zrpos(rx);
  return GO_ON;
}

int take_data(Receive& rx, const UCHAR hdr[4]) {
  if (!rx.open) return GO_ON;  // what a skipped file still sends
  if (zm_pos(hdr) != wire_pos(rx.offset)) return retry(rx);
  const bool crc32 = zm_frame_crc32;
  for (;;) {
    std::size_t n = 0;
    const int end = zm_read_subpacket(rx.packet, ZM_SUBPACKET_MAX, &n, crc32, DATA_TICKS);
    if (end < 0) {
      if (fatal(rx, end) == ENDED) return ENDED;
      return retry(rx);
    }
    if (!store(rx, rx.packet, n)) return cancel_ours(rx);
    rx.errors = 0;
    zm_progress_show(rx.progress, rx.offset);
    if (end == ZCRCQ || end == ZCRCW) send_header(rx, ZACK, wire_pos(rx.offset));
    if (end == ZCRCW || end == ZCRCE) return GO_ON;
  }
}

int take_eof(Receive& rx, const UCHAR hdr[4]) {
  if (!rx.open) {
    send_zrinit(rx);
    return GO_ON;
  }
  // An end at another place may have gone out before our ZRPOS reached the
  // sender: it is passed over, and the sender hears our ZRPOS.
  if (zm_pos(hdr) != wire_pos(rx.offset)) return GO_ON;
  const bool written = flush_file(rx);
  if (rx.mtime > 0) (void)rx.target.file.set_mtime(rx.mtime);
  rx.target.file.close();
  rx.open = false;
  if (!written) {
    ++rx.failed;
    report_left(rx);
    return cancel_ours(rx);
  }
  zm_progress_show(rx.progress, rx.offset, true);
  const std::error_code ec = zm_end_target(&rx.target, true, rx.on_disk, rx.length);
  if (ec) {
    ++rx.failed;
    out_printf("\r\nCannot put %s in place: %s; what arrived is in %s%s\r\n",
               shown_name(rx.target.path).text, ec.message().c_str(),
               shown_name(rx.target.path).text, ZM_PART_SUFFIX);
  } else {
    out_printf("\r%s received whole: %llu bytes                \r\n",
               shown_name(rx.target.path).text, rx.offset);
  }
  rx.errors = 0;
  send_zrinit(rx);
  return GO_ON;
}

int take_sinit(Receive& rx, const UCHAR hdr[4]) {
  std::size_t n = 0;
  const int end = zm_read_subpacket(rx.packet, ZM_SUBPACKET_MAX, &n, zm_frame_crc32, DATA_TICKS);
  if (end < 0) return fatal(rx, end) == ENDED ? ENDED : retry(rx);
  if (hdr[ZF0] & TESCCTL) zm_escape_controls(true);
  std::memset(rx.attn, 0, sizeof rx.attn);
  std::memcpy(rx.attn, rx.packet, n < ATTN_SIZE - 1 ? n : ATTN_SIZE - 1);
  send_header(rx, ZACK, 1);
  return GO_ON;
}

// The sender's ZFIN is answered, and its "OO" taken if it comes.
void finish(Receive& rx) {
  rx.completed = true;
  send_header(rx, ZFIN, 0);
  for (int i = 0; i < 2; ++i) {
    const int c = zm_raw(FIN_TICKS);
    if (c != 'O') {
      if (c >= 0) zm_unread();
      break;
    }
  }
}

// Before the first file the wait ends with the watch's time.
int header_ticks(Receive& rx) {
  if (zm_header_watch == nullptr || !rx.by_host) return ZM_HEADER_TICKS;
  const auto left = static_cast<LONG>(rx.watch.until_ms - zm_now_ms());
  if (left <= 0) return 1;
  const int ticks = static_cast<int>((static_cast<ULONG>(left) + TICK_MS - 1) / TICK_MS);
  return ticks < ZM_HEADER_TICKS ? ticks : ZM_HEADER_TICKS;
}

// No file came in time, or only text: no sender is there.
bool no_sender(Receive& rx, int type) {
  if (zm_header_watch == nullptr) return false;
  if (type == ZM_GARBAGE) return rx.watch.len >= rx.watch.cap;
  return type == ZM_TIMEOUT && rx.by_host &&
         static_cast<LONG>(zm_now_ms() - rx.watch.until_ms) >= 0;
}

int step(Receive& rx) {
  UCHAR hdr[4] = {};
  const int type = zm_read_header(hdr, header_ticks(rx), GARBAGE_LIMIT);
  if (no_sender(rx, type)) {
    out_printf("\r\nNo ZModem sender came: receive ended\r\n");
    rx.end = End::no_sender;
    return ENDED;
  }
  switch (type) {
    case ZRQINIT:
      if (++rx.errors > ZM_MAX_ERRORS) return too_many_errors(rx);
      send_zrinit(rx);
      return GO_ON;
    case ZSINIT:
      return take_sinit(rx, hdr);
    case ZFILE:
      return take_file(rx, hdr);
    case ZDATA:
      return take_data(rx, hdr);
    case ZEOF:
      return take_eof(rx, hdr);
    case ZFIN:
      finish(rx);
      return ENDED;
    case ZCAN:
    case ZABORT:
      return cancelled_by_sender(rx);
    case ZFREECNT:
      send_header(rx, ZACK, 0xFFFFFFFFUL);
      return GO_ON;
    case ZCOMMAND:
      // A sender's command is never run here.
      out_printf("\r\nThe sender's command refused\r\n");
      return cancel_ours(rx);
    default:
      if (type < 0 && fatal(rx, type) == ENDED) return ENDED;
      return retry(rx);
  }
}

// The bytes already read and not taken, from i on, to the screen and capture.
void show_unread(std::size_t i) REQUIRES(port_owner) {
  if (i < zm_input_len) show_host_text(zm_input + i, zm_input_len - i);
  zm_forget_input();
}

// After our cancel the sender's bytes in flight are dropped, up to its own
// cancel when it sends one (CANs, then backspaces): what follows that is the
// host's, and the receive thread takes it from there. A line that does not fall
// quiet is given up on after DRAIN_LIMIT_MS.
void drain_after_cancel() REQUIRES(port_owner) {
  const ULONG start = zm_now_ms();
  int cans = 0;
  bool cancelled = false;
  for (;;) {
    if (zm_input_pos >= zm_input_len) {
      if (zm_now_ms() - start >= DRAIN_LIMIT_MS || zm_fill(1) < 0) break;
      zm_unread();
    }
    const UCHAR b = zm_input[zm_input_pos];
    if (b == CAN) {
      cancelled = ++cans >= 2;
    } else {
      cans = 0;
      if (cancelled && b != BS) return show_unread(zm_input_pos);
    }
    ++zm_input_pos;
  }
  zm_forget_input();
}

// What the line holds after the transfer: what came before a file that was no
// frame, and the host's text after the end.
void show_what_followed(Receive& rx) REQUIRES(port_owner) {
  if (!rx.file_seen && rx.end != End::lost) show_host_text(rx.kept, rx.watch.len);
  std::size_t i = zm_input_pos;
  switch (rx.end) {
    case End::our_cancel:
      // Data is in flight only once a file has begun; before it, what comes is
      // the host's.
      if (rx.file_seen) {
        drain_after_cancel();
        return;
      }
      show_unread(i);
      return;
    case End::their_cancel:
      while (i < zm_input_len && (zm_input[i] == CAN || zm_input[i] == BS)) ++i;
      show_unread(i);
      return;
    case End::done:
    case End::no_sender:
      show_unread(i);
      return;
    case End::lost:
      zm_forget_input();
      return;
  }
}

void set_directory(Receive& rx, const char* directory) {
  std::snprintf(rx.directory, sizeof rx.directory, "%s", directory[0] ? directory : ".");
  const std::size_t n = std::strlen(rx.directory);
  if (rx.directory[n - 1] != '/' && n + 1 < sizeof rx.directory) {
    rx.directory[n] = '/';
    rx.directory[n + 1] = '\0';
  }
}

}  // namespace

USHORT zmodem_receive(const char* directory, bool started_by_host) REQUIRES(port_owner) {
  // One transfer's state, passed to each step; on the heap for its buffers.
  const auto state = std::make_unique<Receive>();
  Receive& rx = *state;
  rx.by_host = started_by_host;
  set_directory(rx, directory);
  zm_escape_controls(false);
  zm_line_take();
  if (!is_directory(rx.directory)) {
    // The sender is told at once, not left waiting for a ZRINIT.
    out_printf("\r\nNot a directory: %s\r\n", shown_name(rx.directory).text);
    send_cancel();
    zm_line_give_back();
    return 1;
  }
  out_printf("\r\nZModem receive into %s\r\n", shown_name(rx.directory).text);
  rx.watch = ZHeaderWatch{rx.kept, sizeof rx.kept, 0,
                          zm_now_ms() + (started_by_host ? ZM_START_WAIT_MS : NO_LIMIT_MS)};
  zm_header_watch = &rx.watch;
  send_zrinit(rx);
  while (step(rx) == GO_ON) {
  }
  zm_header_watch = nullptr;
  close_unfinished(rx);
  show_what_followed(rx);
  zm_line_give_back();
  return rx.completed && rx.failed == 0 ? 0 : 1;
}
