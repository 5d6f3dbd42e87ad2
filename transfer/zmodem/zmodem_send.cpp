#include "transfer/zmodem/zmodem_send.hpp"

#include <cstdio>
#include <cstring>
#include <memory>

#include "platform/console_print.hpp"
#include "platform/file_status.hpp"
#include "platform/text_file.hpp"
#include "receive/receive_loop.hpp"
#include "transfer/xymodem/sender.hpp"
#include "transfer/zmodem/zmodem_crc.hpp"
#include "transfer/zmodem/zmodem_frame.hpp"
#include "transfer/zmodem/zmodem_line.hpp"
#include "transfer/zmodem/zmodem_progress.hpp"
#include "transfer/zmodem/zmodem_wire.hpp"

namespace {

constexpr std::size_t GARBAGE_LIMIT = 64 * 1024;
constexpr int LISTEN_EVERY = 8;
constexpr ULONG SLOW_WRITE_MS = 20;
constexpr int POLL_TICKS = 10;  // a header that has begun in the back channel
constexpr int FIN_TRIES = 3;
constexpr int STALE_TICKS = 20;
// After "OO", on a line that has damaged something: how long the receiver's ZFIN
// again, or the host's text, is awaited. A clean line is only looked at once.
constexpr int CLOSE_QUIET_TICKS = 5;
// A closing header is read with this little room for bytes that are not one
// (its ZPADs among them), so a damaged one eats little of the host's text.
constexpr std::size_t CLOSE_GARBAGE = 8;

using Failure = SendFailure;

struct Session {
  bool crc32 = false;
  bool streaming = false;  // full duplex with overlapped I/O: no waits in a frame
  ULONG window = 0;        // the receiver's buffer, 0: no limit
  TextFile file;           // the file being sent, binary
  ULONG offset = 0;
  ULONG size = 0;
  int errors = 0;        // time-outs in a row
  ULONG last_rpos = 0;   // where the last ZRPOS asked to go back to
  int rpos_repeats = 0;  // ZRPOS to the same place in a row
  bool damaged = false;  // the line has damaged or lost something in this session
  int unheard = 0;       // subpackets sent since the back channel was looked at
  ZProgress progress;
  ZOut out{};
  UCHAR block[ZM_BLOCK] = {};
  UCHAR info[1024] = {};
  FileStatus statuses[MAX_SEND_FILES] = {};
};

Failure failure_of(int code) {
  switch (code) {
    case ZM_ESCAPE:
      return Failure::escape;
    case ZM_LOST:
      return Failure::port_lost;
    case ZM_CANCELLED:
      return Failure::cancelled;
    default:
      return Failure::none;
  }
}

// What a header from the receiver ends, if anything: its cancel or abort, a
// file error of its own (ZFERR), Esc, or the port gone.
Failure failure_of_header(int type) {
  if (type == ZCAN || type == ZABORT) return Failure::cancelled;
  if (type == ZFERR) return Failure::receiver_error;
  return failure_of(type);
}

// The receiver's next header; a damaged one, or an answer that did not come,
// marks the line as one that damages.
int read_header(Session& s, UCHAR hdr[4], int ticks) {
  const int type = zm_read_header(hdr, ticks, GARBAGE_LIMIT);
  if (type == ZM_BAD_CRC || type == ZM_GARBAGE || type == ZM_BAD_ESCAPE || type == ZM_TIMEOUT)
    s.damaged = true;
  return type;
}

bool flush(Session& s) {
  return zm_send(s.out);
}

void header(Session& s, UCHAR type, ULONG pos, bool hex = false) {
  UCHAR hdr[4];
  zm_set_pos(hdr, pos);
  if (hex)
    zm_hex_header(s.out, type, hdr);
  else
    zm_bin_header(s.out, type, hdr, s.crc32);
}

// Waits for the receiver's ZRINIT, asking again with ZRQINIT.
Failure start_session(Session& s) {
  static constexpr UCHAR RZ[] = {'r', 'z', '\r'};
  zm_send_bytes(RZ, sizeof RZ);
  for (int tries = 0; tries < ZM_MAX_TRIES; ++tries) {
    header(s, ZRQINIT, 0, true);
    if (!flush(s)) return Failure::too_many_errors;
    for (;;) {
      UCHAR hdr[4];
      const int type = read_header(s, hdr, ZM_ANSWER_TICKS);
      if (type == ZRINIT) {
        const UCHAR flags = hdr[ZF0];
        s.crc32 = (flags & CANFC32) != 0;
        s.streaming = (flags & CANFDX) && (flags & CANOVIO);
        s.window = static_cast<ULONG>(hdr[ZP0]) | static_cast<ULONG>(hdr[ZP1]) << 8;
        zm_escape_controls((flags & ESCCTL) != 0);
        return Failure::none;
      }
      if (type == ZCHALLENGE) {
        header(s, ZACK, zm_pos(hdr), true);
        flush(s);
        continue;
      }
      if (const Failure f = failure_of_header(type); f != Failure::none) return f;
      break;  // a time-out or noise: ask again
    }
  }
  return Failure::no_start;
}

std::size_t file_info(Session& s, const char* path, const FileStatus& st, int files_left,
                      unsigned long long bytes_left) {
  const char* slash = std::strrchr(path, '/');
  const char* base = slash ? slash + 1 : path;
  const int n = std::snprintf(reinterpret_cast<char*>(s.info), sizeof s.info, "%s", base);
  if (n < 0 || static_cast<std::size_t>(n) + 64 >= sizeof s.info) return 0;
  const int m = std::snprintf(reinterpret_cast<char*>(s.info) + n + 1, sizeof s.info - n - 1,
                              "%llu %llo 100644 0 %d %llu", st.size,
                              static_cast<unsigned long long>(st.mtime > 0 ? st.mtime : 0),
                              files_left, bytes_left);
  return static_cast<std::size_t>(n) + 1 + static_cast<std::size_t>(m) + 1;
}

bool seek(Session& s, ULONG pos) {
  if (s.file.seek(pos)) return false;
  s.offset = pos;
  return true;
}

// The CRC-32 of the file's first count bytes (all of it for 0), asked by a
// receiver that checks a file it has before it resumes.
ULONG file_crc(Session& s, ULONG count) {
  ULONG crc = 0xFFFFFFFFUL;
  ULONG done = 0;
  seek(s, 0);
  for (;;) {
    std::size_t n = 0;
    if (s.file.read(s.block, &n) || n == 0) break;
    auto got = static_cast<ULONG>(n);
    if (count != 0 && done + got > count) got = count - done;
    crc = zm_crc32(s.block, got, crc);
    done += got;
    if (count != 0 && done >= count) break;
  }
  return ~crc;
}

enum class Offer { send, skip, fail };

// ZFILE until the receiver says where to start.
Offer offer_file(Session& s, std::size_t info_len, Failure* f) {
  for (int tries = 0; tries < ZM_MAX_TRIES; ++tries) {
    UCHAR hdr[4] = {0, 0, 0, ZCBIN};
    zm_bin_header(s.out, ZFILE, hdr, s.crc32);
    zm_subpacket(s.out, s.info, info_len, ZCRCW, s.crc32);
    if (!flush(s)) break;
    int ticks = ZM_ANSWER_TICKS;
    for (;;) {
      const int type = read_header(s, hdr, ticks);
      // A ZRINIT may be the answer to our ZRQINIT, sent before the ZFILE was
      // heard: what follows it is awaited a while before the ZFILE goes again.
      if (type == ZRINIT) {
        ticks = STALE_TICKS;
        continue;
      }
      if (type == ZRPOS) {
        // A place past the end would report a whole file that never went.
        *f = zm_pos(hdr) > s.size    ? Failure::bad_position
             : !seek(s, zm_pos(hdr)) ? Failure::read_error
                                     : Failure::none;
        return *f == Failure::none ? Offer::send : Offer::fail;
      }
      if (type == ZSKIP) return Offer::skip;
      if (type == ZCRC) {
        header(s, ZCRC, file_crc(s, zm_pos(hdr)), true);
        flush(s);
        continue;
      }
      if ((*f = failure_of_header(type)) != Failure::none) return Offer::fail;
      break;  // ZNAK, a time-out or noise: offer again
    }
  }
  *f = Failure::too_many_errors;
  return Offer::fail;
}

// Goes back where a ZRPOS asks. A line that damages now and then gives one at
// each new place; only the same place asked for again and again gives up.
bool take_rpos(Session& s, ULONG pos, Failure* f) {
  if (pos > s.size) {
    *f = Failure::bad_position;
    return false;
  }
  s.damaged = true;  // the receiver lost or refused some of the data
  if (pos == s.last_rpos && ++s.rpos_repeats > ZM_MAX_TRIES) {
    *f = Failure::too_many_errors;
    return false;
  }
  if (pos != s.last_rpos) s.rpos_repeats = 0;
  s.last_rpos = pos;
  if (!seek(s, pos)) {
    *f = Failure::read_error;
    return false;
  }
  return true;
}

enum class Heard { nothing, go_back, failed };

// What the receiver says in mid-stream, looked at without waiting: a ZRPOS sends
// the data again from where it asks.
Heard listen(Session& s, Failure* f) {
  for (;;) {
    const int c = zm_raw(0);
    if (c == ZM_TIMEOUT) return Heard::nothing;
    if (c < 0) {
      *f = failure_of(c);
      return Heard::failed;
    }
    if (c != ZPAD && c != CAN) continue;
    zm_unread();
    UCHAR hdr[4];
    const int type = read_header(s, hdr, POLL_TICKS);
    if (type == ZRPOS) return take_rpos(s, zm_pos(hdr), f) ? Heard::go_back : Heard::failed;
    if ((*f = failure_of_header(type)) != Failure::none) return Heard::failed;
  }
}

// The answer to a ZCRCW or a ZEOF: ZACK (or for ZEOF, ZRINIT), a ZRPOS that goes
// back, or a failure.
enum class Answer { done, go_back, timed_out, skip, failed };
Answer await_answer(Session& s, UCHAR wanted, Failure* f) {
  for (;;) {
    UCHAR hdr[4];
    const int type = read_header(s, hdr, ZM_ANSWER_TICKS);
    if (type == wanted) return Answer::done;
    if (type == ZRPOS) return take_rpos(s, zm_pos(hdr), f) ? Answer::go_back : Answer::failed;
    if (type == ZSKIP) return Answer::skip;
    if ((*f = failure_of_header(type)) != Failure::none) return Answer::failed;
    if (type == ZM_TIMEOUT) {
      if (++s.errors > ZM_MAX_TRIES) {
        *f = Failure::too_many_errors;
        return Answer::failed;
      }
      return Answer::timed_out;
    }
  }
}

// One ZDATA frame from s.offset: to the end of the file (ZCRCE), or to a ZCRCW
// that the receiver's window asks for.
enum class Frame { more, ended, skip, failed };
Frame send_frame(Session& s, Failure* f) {
  const ULONG frame_start = s.offset;
  header(s, ZDATA, s.offset);
  ULONG in_window = 0;
  for (;;) {
    // Topped up to a whole block, so a short block is the file's end.
    std::size_t got = 0;
    while (got < sizeof s.block) {
      std::size_t n = 0;
      if (s.file.read(std::span(s.block).subspan(got), &n)) {
        *f = Failure::read_error;
        return Frame::failed;
      }
      if (n == 0) break;
      got += n;
    }
    const bool last = got < sizeof s.block;
    // More than announced, or the end before it: the file changed under the send.
    const unsigned long long reach = static_cast<unsigned long long>(s.offset) + got;
    if (reach > s.size || (last && reach < s.size)) {
      *f = Failure::file_changed;
      return Frame::failed;
    }
    in_window += got;
    UCHAR end = ZCRCG;
    if (last)
      end = ZCRCE;
    else if (!s.streaming || (s.window != 0 && in_window + sizeof s.block > s.window))
      end = ZCRCW;
    zm_subpacket(s.out, s.block, got, end, s.crc32);
    s.offset += static_cast<ULONG>(got);
    zm_progress_show(s.progress, s.offset);
    // Each subpacket goes out as it is made, as sz does: the receiver's reads
    // follow a steady stream of small writes better than bursts of many
    // subpackets (a 64 MiB send into rz took 1.2 times as long in 16 KiB
    // bursts). The back channel is looked at every LISTEN_EVERY subpackets, or
    // after each on a line slower than a subpacket in SLOW_WRITE_MS, so Esc and
    // a ZRPOS are heard at once there too.
    const ULONG began = zm_now_ms();
    if (!flush(s)) {
      *f = Failure::too_many_errors;
      return Frame::failed;
    }
    const bool slow = zm_now_ms() - began > SLOW_WRITE_MS;
    if (end == ZCRCG && (slow || ++s.unheard >= LISTEN_EVERY)) {
      s.unheard = 0;
      const Heard h = listen(s, f);
      if (h == Heard::failed) return Frame::failed;
      if (h == Heard::go_back) return Frame::more;
    }
    if (end == ZCRCE) return Frame::ended;
    if (end == ZCRCW) {
      const Answer a = await_answer(s, ZACK, f);
      if (a == Answer::failed) return Frame::failed;
      if (a == Answer::skip) return Frame::skip;
      // Unanswered: the frame again; a receiver that has it asks for more with
      // a ZRPOS of its own.
      if (a == Answer::timed_out && !seek(s, frame_start)) {
        *f = Failure::read_error;
        return Frame::failed;
      }
      return Frame::more;
    }
  }
}

enum class Sent { whole, skipped, failed };

Sent send_data(Session& s, Failure* f) {
  for (;;) {
    const Frame fr = send_frame(s, f);
    if (fr == Frame::failed) return Sent::failed;
    if (fr == Frame::skip) return Sent::skipped;
    if (fr == Frame::more) continue;
    header(s, ZEOF, s.offset);
    if (!flush(s)) {
      *f = Failure::too_many_errors;
      return Sent::failed;
    }
    const Answer a = await_answer(s, ZRINIT, f);
    if (a == Answer::done) return Sent::whole;
    if (a == Answer::skip) return Sent::skipped;
    if (a == Answer::failed) return Sent::failed;
  }
}

Failure send_one(Session& s, const char* path, const FileStatus& st, int files_left,
                 unsigned long long bytes_left) {
  if (s.file.open(path, false)) return Failure::read_error;
  s.offset = 0;
  s.size = static_cast<ULONG>(st.size);
  s.errors = 0;
  s.last_rpos = 0;
  s.rpos_repeats = 0;
  zm_progress_file(s.progress, path, s.size, files_left);
  Failure f = Failure::none;
  const std::size_t info_len = file_info(s, path, st, files_left, bytes_left);
  const Offer o = info_len == 0 ? Offer::fail : offer_file(s, info_len, &f);
  if (info_len == 0) f = Failure::read_error;
  Sent sent = o == Offer::skip ? Sent::skipped : Sent::failed;
  if (o == Offer::send) {
    if (s.offset > 0)
      out_printf("\rResuming %s at %lu of %lu bytes\r\n", path,
                 static_cast<unsigned long>(s.offset), static_cast<unsigned long>(s.size));
    zm_progress_start(s.progress, s.offset);
    sent = send_data(s, &f);
  }
  s.file.close();
  if (sent == Sent::whole) {
    zm_progress_show(s.progress, s.offset, true);
    out_printf("\r%s sent whole: %lu bytes                \r\n", path,
               static_cast<unsigned long>(s.offset));
  }
  if (sent == Sent::skipped) out_printf("\r%s skipped by the receiver\r\n", path);
  return f;
}

// True when the buffered input at its position starts a header: ZPADs, then ZDLE
// (or the buffer's end before anything else).
bool header_begins() {
  std::size_t i = zm_input_pos;
  if (i >= zm_input_len || zm_input[i] != ZPAD) return false;
  while (i < zm_input_len && zm_input[i] == ZPAD) ++i;
  return i == zm_input_len || zm_input[i] == ZDLE;
}

// "OO", and again for each ZFIN that follows it: a receiver that did not read
// its "OO" whole (a damaged or lost byte) sends its ZFIN again at once, which
// would otherwise be shown as text. The receiver's other headers and flow
// control are dropped; the host's first other byte (a shell's prompt once rz
// has ended) and the rest of what arrived with it are shown and captured, and
// end the wait, as does a quiet line or the port gone. A line that has damaged
// nothing is looked at without waiting: a wait there would only hold the
// terminal after every send to a host that says nothing after rz.
void over_and_out(Session& s) REQUIRES(port_owner) {
  static constexpr UCHAR OO[] = {'O', 'O'};
  zm_send_bytes(OO, sizeof OO);
  for (int fins = 1;;) {
    const int c = zm_raw(s.damaged ? CLOSE_QUIET_TICKS : 0);
    if (c < 0) return;
    if (c == CAN || (c & 0x7F) == XON || (c & 0x7F) == XOFF) continue;
    zm_unread();
    if (!header_begins()) {
      show_host_text(zm_input + zm_input_pos, zm_input_len - zm_input_pos);
      zm_forget_input();
      return;
    }
    UCHAR hdr[4];
    if (zm_read_header(hdr, POLL_TICKS, CLOSE_GARBAGE) == ZFIN && fins++ < FIN_TRIES)
      zm_send_bytes(OO, sizeof OO);
  }
}

void end_session(Session& s) REQUIRES(port_owner) {
  for (int tries = 0; tries < FIN_TRIES; ++tries) {
    header(s, ZFIN, 0, true);
    if (!flush(s)) return;
    UCHAR hdr[4];
    const int type = read_header(s, hdr, ZM_ANSWER_TICKS);
    if (type == ZFIN) {
      over_and_out(s);
      return;
    }
    if (type == ZM_ESCAPE || type == ZM_LOST || type == ZM_CANCELLED) return;
  }
}

void report(Failure f, const char* path) {
  print_send_failure(f, path);
  // The receiver is told unless it cancelled itself or the port has gone.
  if (f == Failure::none || f == Failure::cancelled || f == Failure::port_lost) return;
  zm_send_bytes(zm_cancel_sequence, sizeof zm_cancel_sequence);
}

bool usable(const char* path, FileStatus* st) {
  if (file_status(path, st) != 0 || !st->regular || st->size > 0xFFFFFFFFULL) return false;
  TextFile file;
  return !file.open(path, false);
}

}  // namespace

USHORT zmodem_send(const char* const* paths, int count) REQUIRES(port_owner) {
  if (count < 1 || count > MAX_SEND_FILES) return 1;
  // One send's state, passed to each step; on the heap for its buffers.
  const auto state = std::make_unique<Session>();
  Session& s = *state;
  unsigned long long total = 0;
  for (int i = 0; i < count; ++i) {
    if (!usable(paths[i], &s.statuses[i])) {
      out_printf("\r\n\nError Opening file: %s\r\n", paths[i]);
      return 1;
    }
    total += s.statuses[i].size;
  }
  zm_escape_controls(false);
  zm_line_take();
  out_printf("\r\n");
  Failure f = start_session(s);
  int i = 0;
  for (; i < count && f == Failure::none; ++i) {
    f = send_one(s, paths[i], s.statuses[i], count - i, total);
    total -= s.statuses[i].size;
  }
  if (f == Failure::none) end_session(s);
  report(f, paths[i > 0 ? i - 1 : 0]);
  zm_line_give_back();
  return f == Failure::none ? 0 : 1;
}
