#include "ports/com_port_link.hpp"

#include <cstring>

#include "ports/rfc2217_codes.hpp"

namespace {

constexpr UCHAR IAC = 255, DONT = 254, DO = 253, WONT = 252, WILL = 251, SB = 250, SE = 240;

// The options we enable on our side when the server asks (DO) and on its side
// when it offers (WILL); every other is refused.
bool ours(UCHAR opt) {
  return opt == TELOPT_BINARY || opt == TELOPT_SGA || opt == TELOPT_COM_PORT;
}
bool theirs(UCHAR opt) {
  return opt == TELOPT_BINARY || opt == TELOPT_SGA;
}

// Which setting a SET-CONTROL value is about: its answer carries a value of the
// same group (a DTR request is answered with the DTR state).
std::size_t control_group(UCHAR v) {
  if (v <= 3) return 0;   // outbound flow control
  if (v <= 6) return 1;   // break
  if (v <= 9) return 2;   // DTR
  if (v <= 12) return 3;  // RTS
  if (v <= 16) return 4;  // inbound flow control
  return 5;               // DCD flow control and the rest
}

// Where the next IAC of bytes[from, n) is; n when there is none.
std::size_t next_iac(const UCHAR* bytes, std::size_t from, std::size_t n) {
  const void* iac = std::memchr(bytes + from, IAC, n - from);
  return iac ? static_cast<std::size_t>(static_cast<const UCHAR*>(iac) - bytes) : n;
}

void append(std::vector<UCHAR>& to, const UCHAR* bytes, std::size_t n) {
  to.insert(to.end(), bytes, bytes + n);
}

// Drops the consumed front of a queue once it is all consumed, or once it is
// most of a large buffer, so the queue neither grows without end nor is moved
// on every call.
void compact(std::vector<UCHAR>& q, std::size_t& head) {
  if (head == q.size()) {
    q.clear();
    head = 0;
  } else if (head > 65536 && head * 2 > q.size()) {
    q.erase(q.begin(), q.begin() + static_cast<std::ptrdiff_t>(head));
    head = 0;
  }
}

}  // namespace

ComPortLink::ComPortLink(Kind kind) : kind_(kind) {
  if (kind_ == Kind::RFC2217) com_port_ = Option::ASKED;
}

ComPortLink::~ComPortLink() = default;

void ComPortLink::start() {
  if (kind_ != Kind::RFC2217) return;
  for (UCHAR opt : {TELOPT_BINARY, TELOPT_SGA, TELOPT_COM_PORT}) {
    us_[opt].state = Q::WANT_YES;
    const UCHAR ask[] = {IAC, WILL, opt};
    append(out_, ask, sizeof ask);
  }
  for (UCHAR opt : {TELOPT_BINARY, TELOPT_SGA}) {
    him_[opt].state = Q::WANT_YES;
    const UCHAR ask[] = {IAC, DO, opt};
    append(out_, ask, sizeof ask);
  }
}

void ComPortLink::take_in(const UCHAR* bytes, std::size_t n) {
  compact(in_, in_head_);
  if (kind_ != Kind::RFC2217) {
    append(in_, bytes, n);
    return;
  }
  // Replies that the socket has not taken since the last call: a server that
  // reads nothing while it asks is not answered without end.
  if (replies_unsent_ > REPLY_BACKLOG_MAX) fail("the server takes none of Larkpin's replies");
  std::size_t i = 0;
  while (i < n && !broken()) {
    if (at_ == In::DATA) {
      // Data comes in runs between commands: copied a run at a time.
      const std::size_t end = next_iac(bytes, i, n);
      append(in_, bytes + i, end - i);
      i = end;
      if (i < n) {
        at_ = In::IAC;
        ++i;
      }
      continue;
    }
    take_byte(bytes[i++]);
  }
}

void ComPortLink::take_byte(UCHAR b) {
  switch (at_) {
    case In::DATA:
      if (b == IAC)
        at_ = In::IAC;
      else
        in_.push_back(b);
      return;
    case In::IAC:
      command(b);
      return;
    case In::VERB:
      at_ = In::DATA;
      negotiate(verb_, b);
      return;
    case In::SB_OPTION:
      sb_option_ = b;
      sb_length_ = 0;
      sb_.clear();
      at_ = In::SB;
      return;
    case In::SB:
      if (b == IAC) {
        at_ = In::SB_IAC;
        return;
      }
      break;
    case In::SB_IAC:
      if (b == SE) {
        at_ = In::DATA;
        end_subnegotiation();
        return;
      }
      if (b != IAC) {
        // A command inside a subnegotiation ends it unfinished; the command counts.
        sb_.clear();
        command(b);
        return;
      }
      at_ = In::SB;
      break;
  }
  // A byte of a subnegotiation's body (an escaped 0xFF counts once).
  if (++sb_length_ > SUBNEGOTIATION_MAX) {
    fail("the server sent a subnegotiation without end");
    return;
  }
  // Only an option agreed to is read at all; any other is skipped to its end.
  if (sb_option_ == TELOPT_COM_PORT && us_[TELOPT_COM_PORT].state == Q::YES) sb_.push_back(b);
}

// The byte after an IAC.
void ComPortLink::command(UCHAR b) {
  at_ = In::DATA;
  if (b == IAC) {
    in_.push_back(IAC);
  } else if (b >= WILL && b <= DONT) {
    verb_ = b;
    at_ = In::VERB;
  } else if (b == SB) {
    at_ = In::SB_OPTION;
  }
  // Any other command (NOP, GA, AYT, a stray SE) carries nothing for a serial line.
}

void ComPortLink::end_subnegotiation() {
  if (sb_option_ == TELOPT_COM_PORT && us_[TELOPT_COM_PORT].state == Q::YES)
    on_com_port(sb_.data(), sb_.size());
  sb_.clear();
}

std::size_t ComPortLink::take_data(UCHAR* buf, std::size_t n) {
  const std::size_t k = std::min(n, data_waiting());
  if (k == 0) return 0;
  std::memcpy(buf, in_.data() + in_head_, k);
  in_head_ += k;
  compact(in_, in_head_);
  return k;
}

void ComPortLink::queue_escaped(const UCHAR* bytes, std::size_t n) {
  std::size_t i = 0;
  while (i < n) {
    const std::size_t end = next_iac(bytes, i, n);
    append(out_, bytes + i, end - i);
    i = end;
    if (i < n) {
      const UCHAR twice[] = {IAC, IAC};
      append(out_, twice, sizeof twice);
      ++i;
    }
  }
}

void ComPortLink::put_data(const UCHAR* bytes, std::size_t n) {
  compact(out_, out_head_);
  if (kind_ != Kind::RFC2217) {
    append(out_, bytes, n);
    return;
  }
  queue_escaped(bytes, n);
}

void ComPortLink::sent(std::size_t k) {
  out_head_ += std::min(k, out_.size() - out_head_);
  if (out_head_ == out_.size()) replies_unsent_ = 0;
  compact(out_, out_head_);
}

std::size_t ComPortLink::slot_of(UCHAR command, std::span<const UCHAR> value) {
  if (command == CPO_SET_CONTROL)
    return CPO_COMMAND_COUNT + control_group(value.empty() ? 0 : value[0]);
  return command < CPO_COMMAND_COUNT ? command : 0;
}

void ComPortLink::request(UCHAR command, std::span<const UCHAR> value) {
  if (kind_ != Kind::RFC2217) return;
  Answer& a = answers_[slot_of(command, value)];
  a.awaited = true;
  a.came = false;
  a.value.clear();
  const UCHAR open[] = {IAC, SB, TELOPT_COM_PORT};
  append(out_, open, sizeof open);
  queue_escaped(&command, 1);
  queue_escaped(value.data(), value.size());
  const UCHAR close[] = {IAC, SE};
  append(out_, close, sizeof close);
}

bool ComPortLink::answered(UCHAR command, std::span<const UCHAR> value,
                           std::vector<UCHAR>* answer) const {
  const Answer& a = answers_[slot_of(command, value)];
  if (!a.came) return false;
  *answer = a.value;
  return true;
}

void ComPortLink::on_com_port(const UCHAR* bytes, std::size_t n) {
  if (n == 0) return;
  const UCHAR code = bytes[0];
  const UCHAR* value = bytes + 1;
  const std::size_t len = n - 1;
  if (code == CPO_SERVER_OFFSET + CPO_NOTIFY_LINESTATE && len >= 1) {
    line_state_ = value[0];
    return;
  }
  if (code == CPO_SERVER_OFFSET + CPO_NOTIFY_MODEMSTATE && len >= 1) {
    modem_state_ = value[0];
    modem_known_ = true;
    return;
  }
  if (code == CPO_SERVER_OFFSET + CPO_FLOWCONTROL_SUSPEND) {
    held_ = true;
    return;
  }
  if (code == CPO_SERVER_OFFSET + CPO_FLOWCONTROL_RESUME) {
    held_ = false;
    return;
  }
  if (code <= CPO_SERVER_OFFSET || code >= CPO_SERVER_OFFSET + CPO_COMMAND_COUNT) return;
  const UCHAR command = static_cast<UCHAR>(code - CPO_SERVER_OFFSET);
  Answer& a = answers_[slot_of(command, {value, len})];
  a.came = true;
  a.awaited = false;
  a.value.assign(value, value + len);
  ++answers_seen_;
}

// RFC 1143: a request is answered only when it changes the option's state, and
// the answer to one of our own requests is never answered again, so two sides
// that disagree cannot loop. A refused option is refused once; an option whose
// state has changed OPTION_CHANGES_MAX times stays as it is, unanswered.
void ComPortLink::negotiate(UCHAR verb, UCHAR opt) {
  const bool local = verb == DO || verb == DONT;
  const bool on = verb == DO || verb == WILL;
  Side& side = local ? us_[opt] : him_[opt];
  const bool allowed = local ? ours(opt) : theirs(opt);
  const UCHAR yes = local ? WILL : DO, no = local ? WONT : DONT;
  const bool may_change = side.changes < OPTION_CHANGES_MAX;
  switch (side.state) {
    case Q::NO:
      if (!on) break;
      if (allowed && may_change) {
        side.state = Q::YES;
        ++side.changes;
        reply(yes, opt);
      } else if (!side.refused) {
        side.refused = true;
        reply(no, opt);
      }
      break;
    case Q::YES:
      if (on || !may_change) break;
      side.state = Q::NO;
      ++side.changes;
      reply(no, opt);
      break;
    case Q::WANT_NO:
      side.state = Q::NO;
      break;
    case Q::WANT_YES:
      side.state = on ? Q::YES : Q::NO;
      ++side.changes;
      break;
  }
  if (local && opt == TELOPT_COM_PORT) com_port_changed();
}

void ComPortLink::reply(UCHAR verb, UCHAR opt) {
  const UCHAR answer[] = {IAC, verb, opt};
  append(out_, answer, sizeof answer);
  replies_unsent_ += sizeof answer;
}

void ComPortLink::com_port_changed() {
  const Q state = us_[TELOPT_COM_PORT].state;
  com_port_ = state == Q::YES        ? Option::ACCEPTED
              : state == Q::WANT_YES ? Option::ASKED
                                     : Option::REFUSED;
  ++answers_seen_;  // a setting that waits for the option is told
}

void ComPortLink::fail(const char* why) {
  if (broken_.empty()) broken_ = why;
}
