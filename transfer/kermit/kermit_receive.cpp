#include "transfer/kermit/kermit_receive.hpp"

#include <cstdio>
#include <cstring>
#include <memory>

#include "options/session_options.hpp"
#include "platform/console_print.hpp"
#include "platform/file_status.hpp"
#include "transfer/kermit/kermit_attr.hpp"
#include "transfer/kermit/kermit_init.hpp"
#include "transfer/kermit/kermit_line.hpp"
#include "transfer/kermit/kermit_window.hpp"
#include "transfer/shown_name.hpp"
#include "transfer/zmodem/zmodem_progress.hpp"
#include "transfer/zmodem/zmodem_target.hpp"

namespace {

constexpr int MAX_RETRIES = 10;
constexpr unsigned long INIT_WAIT_MS = 5000;
// The sender is asked for its Send-Init after this much silence, not after its
// own first time-out (a host whose S the terminal showed waits for that); not at
// once, as a NAK that crosses its S makes it send the S again.
constexpr unsigned long FIRST_WAIT_MS = 1000;
constexpr std::size_t FILE_BUFFER_SIZE = 32 * 1024;  // one DosWrite
constexpr std::size_t PATH_SIZE = 512;
constexpr int GO_ON = 0, ENDED = 1;

struct Receive {
  char directory[PATH_SIZE] = {};
  KSession session;
  KInit mine;
  UCHAR init_reply[64] = {};
  std::size_t init_reply_len = 0;
  bool initialised = false;
  bool first_wait = true;  // nothing has come yet
  int expected = 0;        // the next sequence number in order
  int errors = 0;
  // The file in hand.
  bool open = false;
  bool skipping = false;         // refused: its data is answered with X
  bool pending = false;          // F taken, the file to be opened when A (or data) comes
  bool by_host = false;          // the host started it: names keep their last component only
  char offered[PATH_SIZE] = {};  // the name the sender gave, as it is stored
  ZTarget target;
  KAttributes attrs;
  unsigned long long received = 0;  // bytes written to the file
  bool pending_cr = false;          // text: a CR that may start a CRLF
  std::size_t buffered = 0;
  ZProgress progress;
  int failed = 0;
  bool completed = false;
  KReader reader{};
  KPacket packet{};
  KWindow held_ahead{};
  UCHAR decoded[KERMIT_MAX_DECODED] = {};
  UCHAR encoded[KERMIT_MAX_LONG] = {};
  UCHAR file_buffer[FILE_BUFFER_SIZE] = {};
};

int next_seq(int s) {
  return (s + 1) & 63;
}

void ack(Receive& rx, int seq, const UCHAR* data = nullptr, std::size_t n = 0) {
  kermit_send_packet(rx.session, seq, 'Y', data, n);
}

void ack_text(Receive& rx, int seq, const char* text) {
  std::size_t used = 0;
  const std::size_t n = kermit_encode(rx.session.out, reinterpret_cast<const UCHAR*>(text),
                                      std::strlen(text), rx.encoded, 90, &used);
  ack(rx, seq, rx.encoded, n);
}

// The answer to a Send-Init goes with the first block check, whatever was agreed.
void ack_init(Receive& rx, int seq) {
  KSession first = rx.session;
  first.check_type = 1;
  kermit_send_packet(first, seq, 'Y', rx.init_reply, rx.init_reply_len);
}

void nak(Receive& rx, int seq) {
  kermit_send_packet(rx.session, seq, 'N', nullptr, 0);
}

void send_error(Receive& rx, const char* text) {
  std::size_t used = 0;
  const std::size_t n = kermit_encode(rx.session.out, reinterpret_cast<const UCHAR*>(text),
                                      std::strlen(text), rx.encoded, 80, &used);
  kermit_send_packet(rx.session, rx.expected, 'E', rx.encoded, n);
}

bool flush_file(Receive& rx) {
  if (rx.buffered == 0) return true;
  std::size_t written = 0;
  const std::error_code ec = rx.target.file.write({rx.file_buffer, rx.buffered}, &written);
  const bool ok = !ec;
  // The return code is the system's error number.
  if (!ok)
    out_printf("\r\nFile write error: %u, %u bytes written\r\n", static_cast<unsigned>(ec.value()),
               static_cast<unsigned>(written));
  rx.buffered = 0;
  return ok;
}

bool put_byte(Receive& rx, UCHAR c) {
  if (rx.buffered == FILE_BUFFER_SIZE && !flush_file(rx)) return false;
  rx.file_buffer[rx.buffered++] = c;
  ++rx.received;
  return true;
}

// Text comes with CRLF line ends; a lone CR is kept.
bool store(Receive& rx, const UCHAR* data, std::size_t n) {
  if (!rx.attrs.text) {
    std::size_t i = 0;
    while (i < n) {
      if (rx.buffered == FILE_BUFFER_SIZE && !flush_file(rx)) return false;
      std::size_t chunk = FILE_BUFFER_SIZE - rx.buffered;
      if (chunk > n - i) chunk = n - i;
      std::memcpy(rx.file_buffer + rx.buffered, data + i, chunk);
      rx.buffered += chunk;
      rx.received += chunk;
      i += chunk;
    }
    return true;
  }
  for (std::size_t i = 0; i < n; ++i) {
    const UCHAR c = data[i];
    if (rx.pending_cr) {
      rx.pending_cr = false;
      if (c != '\n' && !put_byte(rx, '\r')) return false;
    }
    if (c == '\r') {
      rx.pending_cr = true;
      continue;
    }
    if (!put_byte(rx, c)) return false;
  }
  return true;
}

// The file ends: put in place when whole, else its part is kept (and remembered
// for a resend of the same name and length).
void close_file(Receive& rx, bool whole) {
  if (!rx.open) return;
  if (whole && rx.attrs.text && rx.pending_cr) whole = put_byte(rx, '\r');
  if (!flush_file(rx)) whole = false;
  if (whole && rx.attrs.mtime > 0) (void)rx.target.file.set_mtime(rx.attrs.mtime);
  rx.target.file.close();
  rx.open = false;
  const std::error_code ec = zm_end_target(&rx.target, whole, rx.received, rx.attrs.length);
  const ShownName shown = shown_name(rx.target.path);
  if (whole && ec) {
    out_printf("\r\nCannot put %s in place: %s; what arrived is in %s%s\r\n", shown.text,
               ec.message().c_str(), shown.text, ZM_PART_SUFFIX);
    whole = false;
  }
  if (whole) {
    zm_progress_show(rx.progress, static_cast<ULONG>(rx.received), true);
    out_printf("\r%s received whole: %llu bytes                \r\n", shown.text, rx.received);
    return;
  }
  ++rx.failed;
  if (rx.received > 0)
    out_printf("\r\n%s%s kept as it is: %llu of %llu bytes, for a resend\r\n", shown.text,
               ZM_PART_SUFFIX, rx.received, rx.attrs.length);
  out_printf("\r\n%s not received whole: %llu bytes arrived\r\n", shown.text, rx.received);
}

// Kermits send names in their common form by default, upper-cased: a name with
// no lower-case letter is taken back to lower case, as Kermit receivers do.
void lower_converted(char* name) {
  for (const char* c = name; *c; ++c)
    if (*c >= 'a' && *c <= 'z') return;
  for (char* c = name; *c; ++c)
    if (*c >= 'A' && *c <= 'Z') *c = static_cast<char>(*c - 'A' + 'a');
}

int take_init(Receive& rx, const KPacket& p) {
  const KInit theirs = kermit_parse_init(p.data, p.len);
  KInit& m = rx.mine;
  m.maxl = 94;
  m.time = 5;
  m.chkt = theirs.chkt;
  m.rept = theirs.rept == '~' || (theirs.rept > 32 && theirs.rept < 127 && theirs.rept != '#')
               ? theirs.rept
               : ' ';
  m.capas = KCAP_LONG | KCAP_WINDOWS | KCAP_ATTRIBUTES | KCAP_RESEND;
  m.window = theirs.window;
  m.maxlx = static_cast<int>(KERMIT_MAX_LONG);
  m.whatami = KWMI_VALID | KWMI_BINARY | (session_options.kermit_reliable ? KWMI_STREAM : 0);
  // The sender's parity, seen on its packets, asks for 8th-bit prefixing too.
  if (rx.reader.seven_bit) m.qbin = '&';
  if (m.qbin != '&') m.qbin = theirs.qbin != 'N' && theirs.qbin != ' ' ? 'Y' : 'N';
  if (m.qbin == 'Y' && theirs.qbin == 'Y') m.qbin = 'N';
  rx.init_reply_len = kermit_put_init(m, rx.init_reply);
  rx.session = kermit_agree(m, theirs, session_options.kermit_reliable);
  ack_init(rx, p.seq);
  rx.reader.check_type = rx.session.check_type;
  if (!rx.initialised) kermit_show_session(rx.session);
  rx.initialised = true;
  return GO_ON;
}

int take_file(Receive& rx, const KPacket& p) {
  close_file(rx, false);
  const long n = kermit_decode(rx.session.in, p.data, p.len, rx.decoded, PATH_SIZE - 16);
  char offered[PATH_SIZE] = {};
  if (n > 0) std::memcpy(offered, rx.decoded, static_cast<std::size_t>(n));
  lower_converted(offered);
  rx.attrs = KAttributes{};
  rx.received = 0;
  rx.pending_cr = false;
  rx.buffered = 0;
  rx.pending = false;
  rx.skipping = true;
  const bool usable =
      n > 0 && std::memchr(rx.decoded, 0, static_cast<std::size_t>(n)) == nullptr &&
      (rx.by_host ? zm_host_name(offered, rx.offered, sizeof rx.offered) : zm_name_usable(offered));
  if (!usable) {
    out_printf("\r\nFile name refused: %s\r\n", shown_name(offered).text);
    ++rx.failed;
    ack(rx, p.seq);
    return GO_ON;
  }
  if (!rx.by_host) std::snprintf(rx.offered, sizeof rx.offered, "%s", offered);
  if (std::strcmp(rx.offered, offered) != 0)
    out_printf("\r\nThe sender's name %s is stored as %s\r\n", shown_name(offered).text,
               shown_name(rx.offered).text);
  rx.skipping = false;
  rx.pending = true;
  ack_text(rx, p.seq, rx.offered);
  return GO_ON;
}

// The file the F packet named, once its length is known: a free name, written
// as NAME.part; resume goes on with the part a failed receive of the same name
// and length left in this run.
bool open_target(Receive& rx, bool resume) {
  rx.pending = false;
  const ZTargetKind kind =
      zm_open_target(rx.directory, rx.offered, rx.attrs.length, resume, &rx.target);
  const ShownName path = shown_name(rx.target.path);
  switch (kind) {
    case ZTargetKind::refused:
      out_printf("\r\nFile name refused: %s\r\n", shown_name(rx.offered).text);
      ++rx.failed;
      rx.skipping = true;
      return false;
    case ZTargetKind::failed:
      out_printf("\r\n\nError Opening file: %s\r\n", path.text);
      ++rx.failed;
      rx.skipping = true;
      return false;
    case ZTargetKind::renamed:
      out_printf("\r%s%s exists: receiving as %s\r\n", shown_name(rx.offered).text,
                 rx.target.part_taken ? ZM_PART_SUFFIX : "", path.text);
      break;
    case ZTargetKind::resumed:
      out_printf("\rResuming %s at %llu of %llu bytes\r\n", path.text, rx.target.offset,
                 rx.attrs.length);
      break;
    case ZTargetKind::fresh:
      break;
  }
  rx.received = rx.target.offset;
  rx.open = true;
  rx.skipping = false;
  zm_progress_file(rx.progress, rx.target.path, static_cast<ULONG>(rx.attrs.length), 0);
  zm_progress_start(rx.progress, static_cast<ULONG>(rx.received));
  return true;
}

int take_attributes(Receive& rx, const KPacket& p) {
  // Attributes go as they are, not prefix-encoded.
  rx.attrs = kermit_parse_attributes(p.data, p.len);
  if (rx.pending && open_target(rx, rx.attrs.resend && !rx.attrs.text) && rx.received > 0) {
    // The answer says how much is here, so the sender starts after it.
    char reply[32];
    char digits[24];
    const int d = std::snprintf(digits, sizeof digits, "%llu", rx.received);
    const int n = std::snprintf(reply, sizeof reply, "1%c%s", k_tochar(d), digits);
    ack(rx, p.seq, reinterpret_cast<const UCHAR*>(reply), static_cast<std::size_t>(n));
    return GO_ON;
  }
  // A refused file is refused here, before any data comes.
  if (rx.skipping) {
    ack_text(rx, p.seq, "N");
    return GO_ON;
  }
  ack(rx, p.seq);
  return GO_ON;
}

int take_data(Receive& rx, const KPacket& p, bool acked) {
  if (rx.pending) open_target(rx, false);
  if (rx.skipping || !rx.open) {
    if (!acked) ack_text(rx, p.seq, "X");
    return GO_ON;
  }
  const long n = kermit_decode(rx.session.in, p.data, p.len, rx.decoded, sizeof rx.decoded);
  if (n < 0) {
    send_error(rx, "Bad data packet");
    out_printf("\r\nA data packet could not be decoded\r\n");
    return ENDED;
  }
  if (!store(rx, rx.decoded, static_cast<std::size_t>(n))) {
    send_error(rx, "File write error");
    return ENDED;
  }
  if (!acked && !rx.session.streaming) ack(rx, p.seq);
  zm_progress_show(rx.progress, static_cast<ULONG>(rx.received));
  return GO_ON;
}

int take_eof(Receive& rx, const KPacket& p) {
  const bool discard = p.len > 0 && p.data[0] == 'D';
  if (rx.pending && !discard) open_target(rx, false);
  rx.pending = false;
  if (rx.open) {
    bool whole = !discard;
    if (whole && rx.attrs.has_length && !rx.attrs.text) {
      flush_file(rx);
      if (rx.received != rx.attrs.length) {
        out_printf("\r\n%s: %llu bytes arrived, the sender said %llu\r\n",
                   shown_name(rx.target.path).text, rx.received, rx.attrs.length);
        whole = false;
      }
    }
    if (discard) out_printf("\r\nThe sender discarded %s\r\n", shown_name(rx.target.path).text);
    close_file(rx, whole);
  }
  rx.skipping = false;
  ack(rx, p.seq);
  return GO_ON;
}

int take_error(Receive& rx, const KPacket& p) {
  const long n = kermit_decode(rx.session.in, p.data, p.len, rx.decoded, sizeof rx.decoded - 1);
  const std::size_t len = n > 0 ? static_cast<std::size_t>(n) : 0;
  for (std::size_t i = 0; i < len; ++i)
    if (rx.decoded[i] < 0x20 || rx.decoded[i] == 0x7F) rx.decoded[i] = '?';
  rx.decoded[len] = 0;
  out_printf("\r\nThe sender stopped: %s\r\n", reinterpret_cast<const char*>(rx.decoded));
  return ENDED;
}

// A packet in its turn.
int process(Receive& rx, const KPacket& p, bool acked) {
  switch (p.type) {
    case 'S':
      return take_init(rx, p);
    case 'F':
      return take_file(rx, p);
    case 'A':
      return take_attributes(rx, p);
    case 'D':
      return take_data(rx, p, acked);
    case 'Z':
      return take_eof(rx, p);
    case 'B':
      ack(rx, p.seq);
      rx.completed = true;
      return ENDED;
    case 'E':
      return take_error(rx, p);
    default:
      send_error(rx, "Unexpected packet type");
      out_printf("\r\nUnexpected Kermit packet type %c\r\n", p.type);
      return ENDED;
  }
}

int give_up(Receive& rx) {
  send_error(rx, "Too many retries");
  out_printf("\rError: timed out or too many errors  \r\n");
  return ENDED;
}

int retry(Receive& rx, int seq) {
  if (++rx.errors > MAX_RETRIES) return give_up(rx);
  if (rx.initialised && rx.session.streaming) {
    send_error(rx, "Transmission error while streaming");
    out_printf("\r\nA packet was lost while streaming\r\n");
    return ENDED;
  }
  kwindow_asked(rx.held_ahead, seq);
  nak(rx, seq);
  return GO_ON;
}

// Packets buffered ahead of the one that was missing, now in order.
int drain_window(Receive& rx) {
  while (const KPacket* held = kwindow_take(rx.held_ahead, rx.expected)) {
    rx.expected = next_seq(rx.expected);
    if (process(rx, *held, held->type == 'D') == ENDED) return ENDED;
  }
  return GO_ON;
}

int take(Receive& rx, const KPacket& p) {
  const int d = (p.seq - rx.expected) & 63;
  const int window = rx.initialised ? rx.session.window : 1;
  if (!rx.initialised && p.type != 'S') {
    // Whatever came first, the sender must begin with its Send-Init.
    if (p.type == 'E') return take_error(rx, p);
    return retry(rx, 0);
  }
  if (d == 0) {
    rx.errors = 0;
    kwindow_take(rx.held_ahead, p.seq);
    rx.expected = next_seq(rx.expected);
    if (process(rx, p, false) == ENDED) return ENDED;
    return drain_window(rx);
  }
  if (p.type == 'E') return take_error(rx, p);
  if (d < window) {
    // Ahead of a lost one: kept, and what is missing asked for again.
    if (kwindow_hold(rx.held_ahead, p) && p.type == 'D') ack(rx, p.seq);
    int missing[64];
    const int n = kwindow_missing(rx.held_ahead, rx.expected, p.seq, missing);
    for (int i = 0; i < n; ++i) nak(rx, missing[i]);
    return GO_ON;
  }
  // One already taken (its ACK was lost): answered again, but a sender that
  // never hears the answers is given up like silence.
  if (++rx.errors > MAX_RETRIES) return give_up(rx);
  if (d >= 64 - (window > 1 ? window : 1) - 1) {
    // A Send-Init again after what followed it has come crossed our answer:
    // the sender has it. A streaming sender takes any answer to a packet it did
    // not ask about as an error, and on its line no answer is lost.
    if (rx.session.streaming) return GO_ON;
    if (p.type == 'S') {
      if (rx.expected == 1) ack_init(rx, p.seq);
    } else
      ack(rx, p.seq);
  }
  return GO_ON;
}

void set_directory(Receive& rx, const char* directory) {
  std::snprintf(rx.directory, sizeof rx.directory, "%s", directory[0] ? directory : ".");
  const std::size_t n = std::strlen(rx.directory);
  if (rx.directory[n - 1] != '/' && n + 1 < sizeof rx.directory) {
    rx.directory[n] = '/';
    rx.directory[n + 1] = '\0';
  }
}

int step(Receive& rx) {
  const unsigned long wait = rx.initialised
                                 ? static_cast<unsigned long>(rx.mine.time) * 1000UL + 2000UL
                             : rx.first_wait ? FIRST_WAIT_MS
                                             : INIT_WAIT_MS;
  const int r = kermit_read_packet(rx.reader, rx.packet, wait);
  if (r == K_TIMEOUT && rx.first_wait) {
    rx.first_wait = false;
    nak(rx, 0);
    return GO_ON;
  }
  rx.first_wait = false;
  switch (r) {
    case K_PACKET:
      return take(rx, rx.packet);
    case K_ESCAPE:
      send_error(rx, "Cancelled by the user");
      out_printf("\rDownload aborted.             \r\n");
      return ENDED;
    case K_LOST:
      out_printf("\r\nPort lost: transfer stopped\r\n");
      return ENDED;
    default:
      return retry(rx, rx.expected);
  }
}

}  // namespace

USHORT kermit_receive(const char* directory, bool started_by_host) {
  // One transfer's state, passed to each step; on the heap for its buffers.
  const auto state = std::make_unique<Receive>();
  Receive& rx = *state;
  rx.by_host = started_by_host;
  kwindow_clear(rx.held_ahead);
  set_directory(rx, directory);
  const bool seven = kermit_line_take();
  rx.reader.seven_bit = seven;
  rx.mine.qbin = seven ? '&' : 'Y';
  if (!is_directory(rx.directory)) {
    out_printf("\r\nNot a directory: %s\r\n", rx.directory);
    send_error(rx, "Not a directory");
    kermit_line_give_back();
    return 1;
  }
  out_printf("\r\nKermit receive into %s\r\n", rx.directory);
  while (step(rx) == GO_ON) {
  }
  close_file(rx, false);
  kermit_line_give_back();
  return rx.completed && rx.failed == 0 ? 0 : 1;
}
