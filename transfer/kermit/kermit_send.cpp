#include "transfer/kermit/kermit_send.hpp"

#include <cstdio>
#include <cstring>
#include <memory>

#include "options/session_options.hpp"
#include "platform/console_print.hpp"
#include "platform/file_status.hpp"
#include "platform/text_file.hpp"
#include "transfer/kermit/kermit_attr.hpp"
#include "transfer/kermit/kermit_init.hpp"
#include "transfer/kermit/kermit_line.hpp"
#include "transfer/kermit/kermit_receive.hpp"
#include "transfer/xymodem/sender.hpp"
#include "transfer/zmodem/zmodem_progress.hpp"

namespace {

constexpr int MAX_RETRIES = 10;
constexpr unsigned long INIT_WAIT_MS = 5000;
constexpr std::size_t READ_SIZE = 64 * 1024;
constexpr unsigned long POLL_MS = 10;

// Why a send ended early, beyond what every sender shares: the receiver's E
// packet, whose text has been shown.
enum class End { ok, failed, told };

struct Sent {
  UCHAR type = 0;
  std::size_t len = 0;
  bool acked = false;
  unsigned long sent_ms = 0;  // when it last went
  UCHAR data[KERMIT_MAX_LONG];
};

struct Send {
  KSession session;
  int seq = 0;
  SendFailure failure = SendFailure::none;
  bool told = false;        // the receiver's E packet ended it
  bool skip_file = false;   // the receiver asked for this file no more (X)
  bool skip_batch = false;  // ... nor for the rest (Z)
  ZProgress progress;
  UCHAR reply[KERMIT_MAX_LONG];
  std::size_t reply_len = 0;
  KReader reader{};
  KPacket packet{};
  Sent window[64] = {};
  FileStatus statuses[MAX_SEND_FILES] = {};
  UCHAR source[READ_SIZE + KERMIT_MAX_LONG] = {};
  UCHAR decoded[KERMIT_MAX_LONG] = {};
};

int next_seq(int s) {
  return (s + 1) & 63;
}

void send_error(Send& tx, const char* text) {
  std::size_t used = 0;
  UCHAR e[96];
  const std::size_t n = kermit_encode(tx.session.out, reinterpret_cast<const UCHAR*>(text),
                                      std::strlen(text), e, 80, &used);
  kermit_send_packet(tx.session, tx.seq, 'E', e, n);
}

bool fail(Send& tx, SendFailure f) {
  tx.failure = f;
  return false;
}

void show_their_error(Send& tx, const KPacket& p) {
  const long n = kermit_decode(tx.session.in, p.data, p.len, tx.decoded, sizeof tx.decoded - 1);
  const std::size_t len = n > 0 ? static_cast<std::size_t>(n) : 0;
  for (std::size_t i = 0; i < len; ++i)
    if (tx.decoded[i] < 0x20 || tx.decoded[i] == 0x7F) tx.decoded[i] = '?';
  tx.decoded[len] = 0;
  out_printf("\r\nThe receiver stopped: %s\r\n", reinterpret_cast<const char*>(tx.decoded));
  tx.told = true;
}

unsigned long wait_ms(Send& tx) {
  return static_cast<unsigned long>(tx.session.timeout_s > 0 ? tx.session.timeout_s : 5) * 1000UL;
}

// Sends one packet and waits for its ACK (kept in tx.reply, decoded when decode),
// sending it again on a NAK, a damaged answer or silence.
bool exchange(Send& tx, UCHAR type, const UCHAR* data, std::size_t n, unsigned long ms,
              bool decode) {
  for (int tries = 0; tries <= MAX_RETRIES; ++tries) {
    kermit_send_packet(tx.session, tx.seq, type, data, n);
    // The wait counts from the send: answers passed over (a receiver repeating
    // its last ACK while it waits) do not put it off.
    const unsigned long sent = kermit_now_ms();
    for (int stray = 0; stray <= MAX_RETRIES; ++stray) {
      const unsigned long gone = kermit_now_ms() - sent;
      if (gone >= ms) break;
      const int r = kermit_read_packet(tx.reader, tx.packet, ms - gone);
      if (r == K_ESCAPE) {
        send_error(tx, "Cancelled by the user");
        return fail(tx, SendFailure::escape);
      }
      if (r == K_LOST) return fail(tx, SendFailure::port_lost);
      if (r != K_PACKET) break;
      if (tx.packet.type == 'E') {
        show_their_error(tx, tx.packet);
        return fail(tx, SendFailure::cancelled);
      }
      const bool acked =
          (tx.packet.type == 'Y' && tx.packet.seq == tx.seq) ||
          (tx.packet.type == 'N' && tx.packet.seq == next_seq(tx.seq) && type != 'S');
      if (acked) {
        tx.reply_len = 0;
        if (tx.packet.type == 'Y') {
          if (decode) {
            const long d = kermit_decode(tx.session.in, tx.packet.data, tx.packet.len, tx.reply,
                                         sizeof tx.reply);
            tx.reply_len = d > 0 ? static_cast<std::size_t>(d) : 0;
          } else {
            std::memcpy(tx.reply, tx.packet.data, tx.packet.len);
            tx.reply_len = tx.packet.len;
          }
        }
        tx.seq = next_seq(tx.seq);
        return true;
      }
      if (tx.packet.type == 'N') break;  // asked again
      // Anything else (an old ACK) is passed over, a few times.
    }
  }
  return fail(tx, tx.seq == 0 ? SendFailure::no_start : SendFailure::too_many_errors);
}

bool start_session(Send& tx, bool seven) {
  KInit mine;
  mine.maxl = 94;
  mine.time = 5;
  mine.qbin = seven ? '&' : 'Y';
  mine.chkt = 3;
  mine.rept = '~';
  mine.capas = KCAP_LONG | KCAP_WINDOWS | KCAP_ATTRIBUTES |
               (session_options.kermit_resend ? KCAP_RESEND : 0);
  mine.window = KERMIT_MAX_WINDOW;
  mine.maxlx = static_cast<int>(KERMIT_MAX_LONG);
  mine.whatami = KWMI_VALID | KWMI_BINARY | (session_options.kermit_reliable ? KWMI_STREAM : 0);
  UCHAR init[64];
  const std::size_t n = kermit_put_init(mine, init);
  tx.reader.check_type = 1;
  if (!exchange(tx, 'S', init, n, INIT_WAIT_MS, false)) return false;
  const KInit theirs = kermit_parse_init(tx.reply, tx.reply_len);
  tx.session = kermit_agree(mine, theirs, session_options.kermit_reliable);
  tx.reader.check_type = tx.session.check_type;
  kermit_show_session(tx.session);
  return true;
}

std::size_t data_room(Send& tx) {
  const std::size_t check = static_cast<std::size_t>(tx.session.check_type);
  if (tx.session.send_max <= KERMIT_MAX_SHORT) return tx.session.send_max - 2 - check;
  // A long packet's header and a margin for how the receiver counts.
  return tx.session.send_max - check - 10;
}

bool send_text(Send& tx, UCHAR type, const char* text, std::size_t n) {
  UCHAR e[KERMIT_MAX_LONG];
  std::size_t used = 0;
  const std::size_t len = kermit_encode(tx.session.out, reinterpret_cast<const UCHAR*>(text), n, e,
                                        data_room(tx), &used);
  return exchange(tx, type, e, len, wait_ms(tx), true);
}

// The receiver's answer to a data packet may ask to stop this file (X) or all (Z).
void note_answer(Send& tx, const KPacket& p) {
  if (p.len == 0) return;
  if (p.data[0] == 'X') tx.skip_file = true;
  if (p.data[0] == 'Z') tx.skip_file = tx.skip_batch = true;
}

struct Source {
  TextFile file;  // the file being sent, binary
  std::size_t pos = 0, len = 0;
  bool eof = false;
  unsigned long long read = 0;
};

bool refill(Send& tx, Source& s, std::size_t want) {
  if (s.eof || s.len - s.pos >= want) return true;
  std::memmove(tx.source, tx.source + s.pos, s.len - s.pos);
  s.len -= s.pos;
  s.pos = 0;
  while (!s.eof && s.len < READ_SIZE) {
    std::size_t got = 0;
    if (s.file.read({tx.source + s.len, READ_SIZE - s.len}, &got))
      return fail(tx, SendFailure::read_error);
    if (got == 0) s.eof = true;
    s.len += got;
    s.read += got;
  }
  return true;
}

// Answers to the window's packets: ACKs slide it, NAKs send one again.
bool take_answers(Send& tx, int base, int next, bool wait, int* retries) {
  // The oldest packet's wait counts from when it went, so answers passed over
  // (a receiver repeating its last ACK while it waits) do not put it off.
  const unsigned long gone = kermit_now_ms() - tx.window[base].sent_ms;
  const unsigned long ms = wait && gone < wait_ms(tx) ? wait_ms(tx) - gone : 0;
  // Between packets the line is looked at every POLL_MS, not after each one: a
  // look is a system call, and Esc or a NAK is still seen at once.
  static unsigned long looked = 0;
  if (!wait) {
    const unsigned long now = kermit_now_ms();
    if (now - looked < POLL_MS) return true;
    looked = now;
  }
  const int waiting = wait ? K_PACKET : kermit_input_waiting();
  if (waiting == K_TIMEOUT) return true;
  const int r = waiting == K_PACKET ? kermit_read_packet(tx.reader, tx.packet, ms) : waiting;
  if (r == K_ESCAPE) {
    send_error(tx, "Cancelled by the user");
    return fail(tx, SendFailure::escape);
  }
  if (r == K_LOST) return fail(tx, SendFailure::port_lost);
  const int outstanding = (next - base) & 63;
  if (r == K_PACKET && tx.packet.type == 'E') {
    show_their_error(tx, tx.packet);
    return fail(tx, SendFailure::cancelled);
  }
  if (r == K_PACKET && tx.packet.type == 'Y') {
    if (((tx.packet.seq - base) & 63) < outstanding) {
      tx.window[tx.packet.seq].acked = true;
      note_answer(tx, tx.packet);
    }
  } else if (r == K_PACKET && tx.packet.type == 'N') {
    const int d = (tx.packet.seq - base) & 63;
    if (d < outstanding) {
      Sent& w = tx.window[tx.packet.seq];
      kermit_send_packet(tx.session, tx.packet.seq, w.type, w.data, w.len);
      w.sent_ms = kermit_now_ms();
    } else if (d == outstanding && outstanding > 0) {
      // A NAK for the next one says every one before it arrived.
      for (int s = base; s != next; s = next_seq(s)) tx.window[s].acked = true;
    }
  } else if (wait) {
    // Silence or damage: the oldest one goes again, and counts.
    if (++*retries > MAX_RETRIES) return fail(tx, SendFailure::too_many_errors);
    Sent& w = tx.window[base];
    kermit_send_packet(tx.session, base, w.type, w.data, w.len);
    w.sent_ms = kermit_now_ms();
    return true;
  }
  return true;
}

bool send_data(Send& tx, Source& s) {
  const std::size_t room = data_room(tx);
  const int size = tx.session.streaming ? 1 : tx.session.window;
  int base = tx.seq, next = tx.seq;
  int retries = 0;
  for (;;) {
    while (!tx.skip_file && ((next - base) & 63) < size) {
      if (!refill(tx, s, room)) return false;
      if (s.pos == s.len) break;
      Sent& w = tx.window[next];
      std::size_t used = 0;
      w.type = 'D';
      w.len = kermit_encode(tx.session.out, tx.source + s.pos, s.len - s.pos, w.data, room, &used);
      w.acked = tx.session.streaming;
      s.pos += used;
      if (!kermit_send_packet(tx.session, next, 'D', w.data, w.len))
        return fail(tx, SendFailure::port_lost);
      w.sent_ms = kermit_now_ms();
      next = next_seq(next);
      if (tx.session.streaming) base = next;
    }
    const int before = base;
    while (base != next && tx.window[base].acked) base = next_seq(base);
    if (base != before) retries = 0;
    zm_progress_show(tx.progress, static_cast<ULONG>(s.read - (s.len - s.pos)));
    const bool done = s.eof && s.pos == s.len;
    if (base == next && (done || tx.skip_file)) break;
    const bool full = ((next - base) & 63) >= size || done || tx.skip_file;
    if (!take_answers(tx, base, next, full && !tx.session.streaming, &retries)) return false;
  }
  tx.seq = next;
  return true;
}

// The length the receiver already has, from its answer to a resend's A packet:
// an optional "Y", then attribute fields, the length ('1') among them.
unsigned long long resend_offset(const UCHAR* reply, std::size_t n) {
  const std::size_t skip = n > 0 && reply[0] == 'Y' ? 1 : 0;
  const KAttributes a = kermit_parse_attributes(reply + skip, n - skip);
  return a.has_length ? a.length : 0;
}

const char* last_component(const char* path) {
  const char* slash = std::strrchr(path, '/');
  return slash ? slash + 1 : path;
}

bool send_one(Send& tx, const char* path, const FileStatus& st, int files_left) {
  tx.skip_file = false;
  const char* name = last_component(path);
  if (!send_text(tx, 'F', name, std::strlen(name))) return false;
  zm_progress_file(tx.progress, path, static_cast<ULONG>(st.size), files_left);
  unsigned long long start = 0;
  if (tx.session.attributes) {
    KAttributes a;
    a.length = st.size;
    a.mtime = st.mtime;
    a.resend = session_options.kermit_resend && tx.session.resend;
    UCHAR attrs[128];
    const std::size_t n = kermit_put_attributes(a, attrs);
    // Attributes go as they are, not prefix-encoded.
    if (!exchange(tx, 'A', attrs, n, wait_ms(tx), false)) return false;
    if (tx.reply_len > 0 && tx.reply[0] == 'N') {
      out_printf("\r%s refused by the receiver\r\n", path);
      return send_text(tx, 'Z', "D", 1);
    }
    if (a.resend) start = resend_offset(tx.reply, tx.reply_len);
    if (start > st.size) {
      send_text(tx, 'Z', "D", 1);
      return fail(tx, SendFailure::bad_position);
    }
  }
  Source s;
  if (s.file.open(path, false)) return fail(tx, SendFailure::read_error);
  if (start > 0) {
    if (s.file.seek(start)) return fail(tx, SendFailure::read_error);
    s.read = start;
    out_printf("\rResending %s from %llu of %llu bytes\r\n", path, start, st.size);
  }
  zm_progress_start(tx.progress, static_cast<ULONG>(start));
  const bool sent = send_data(tx, s);
  s.file.close();
  if (!sent) return false;
  if (tx.skip_file) {
    out_printf("\r%s skipped by the receiver\r\n", path);
    return send_text(tx, 'Z', "D", 1);
  }
  if (s.read != st.size) {
    send_text(tx, 'Z', "D", 1);
    return fail(tx, SendFailure::file_changed);
  }
  if (!send_text(tx, 'Z', "", 0)) return false;
  zm_progress_show(tx.progress, static_cast<ULONG>(st.size), true);
  out_printf("\r%s sent whole: %llu bytes                \r\n", path, st.size);
  return true;
}

bool usable(const char* path, FileStatus* st) {
  if (file_status(path, st) != 0 || !st->regular) return false;
  TextFile file;
  return !file.open(path, false);
}

}  // namespace

bool take_kermit_resend_option(const char*) {
  session_options.kermit_resend = true;
  return true;
}

USHORT kermit_send(const char* const* paths, int count) {
  if (count < 1 || count > MAX_SEND_FILES) return 1;
  // One send's state, passed to each step; on the heap for its buffers.
  const auto state = std::make_unique<Send>();
  Send& tx = *state;
  for (int i = 0; i < count; ++i) {
    if (!usable(paths[i], &tx.statuses[i])) {
      out_printf("\r\n\nError Opening file: %s\r\n", paths[i]);
      return 1;
    }
  }
  const bool seven = kermit_line_take();
  tx.reader.seven_bit = seven;
  out_printf("\r\n");
  bool ok = start_session(tx, seven);
  int i = 0;
  for (; ok && i < count && !tx.skip_batch; ++i)
    ok = send_one(tx, paths[i], tx.statuses[i], count - i);
  if (ok) ok = send_text(tx, 'B', "", 0);
  if (!ok && !tx.told) print_send_failure(tx.failure, paths[i > 0 ? i - 1 : 0]);
  kermit_line_give_back();
  return ok && !tx.skip_batch ? 0 : 1;
}
