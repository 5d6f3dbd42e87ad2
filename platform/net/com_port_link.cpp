#include "platform/net/com_port_link.hpp"

#include <libtelnet.h>

#include <cstring>

#include "platform/net/rfc2217_codes.hpp"

namespace {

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
  if (kind_ == Kind::RFC2217) {
    // The library's own option negotiation reports no refusal of an option we
    // asked for, so it only parses and escapes here and the few options a serial
    // line needs are negotiated below.
    telnet_ = telnet_init(nullptr, &ComPortLink::on_event, TELNET_FLAG_PROXY, this);
    com_port_ = Option::ASKED;
  }
}

ComPortLink::~ComPortLink() {
  if (telnet_) telnet_free(telnet_);
}

void ComPortLink::start() {
  if (!telnet_) return;
  for (UCHAR opt : {TELOPT_BINARY, TELOPT_SGA, TELOPT_COM_PORT}) {
    us_[opt] = true;
    telnet_negotiate(telnet_, TELNET_WILL, opt);
  }
  for (UCHAR opt : {TELOPT_BINARY, TELOPT_SGA}) {
    him_[opt] = true;
    telnet_negotiate(telnet_, TELNET_DO, opt);
  }
}

void ComPortLink::take_in(const UCHAR* bytes, std::size_t n) {
  compact(in_, in_head_);
  if (!telnet_) {
    append(in_, bytes, n);
    return;
  }
  telnet_recv(telnet_, reinterpret_cast<const char*>(bytes), n);
}

std::size_t ComPortLink::take_data(UCHAR* buf, std::size_t n) {
  const std::size_t k = std::min(n, data_waiting());
  if (k == 0) return 0;
  std::memcpy(buf, in_.data() + in_head_, k);
  in_head_ += k;
  compact(in_, in_head_);
  return k;
}

void ComPortLink::put_data(const UCHAR* bytes, std::size_t n) {
  compact(out_, out_head_);
  if (!telnet_) {
    append(out_, bytes, n);
    return;
  }
  telnet_send(telnet_, reinterpret_cast<const char*>(bytes), n);
}

void ComPortLink::sent(std::size_t k) {
  out_head_ += std::min(k, out_.size() - out_head_);
  compact(out_, out_head_);
}

std::size_t ComPortLink::slot_of(UCHAR command, std::span<const UCHAR> value) {
  if (command == CPO_SET_CONTROL)
    return CPO_COMMAND_COUNT + control_group(value.empty() ? 0 : value[0]);
  return command < CPO_COMMAND_COUNT ? command : 0;
}

void ComPortLink::request(UCHAR command, std::span<const UCHAR> value) {
  if (!telnet_) return;
  Answer& a = answers_[slot_of(command, value)];
  a.awaited = true;
  a.came = false;
  a.value.clear();
  telnet_begin_sb(telnet_, TELOPT_COM_PORT);
  telnet_send(telnet_, reinterpret_cast<const char*>(&command), 1);
  telnet_send(telnet_, reinterpret_cast<const char*>(value.data()), value.size());
  telnet_finish_sb(telnet_);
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

// A request is answered only when it changes an option's state, so two sides
// that both follow this cannot loop. An option counts as enabled from the moment
// we ask for it; a refusal turns it off again without a reply.
void ComPortLink::negotiate(int verb, UCHAR opt) {
  const bool on = verb == TELNET_EV_DO || verb == TELNET_EV_WILL;
  const bool local = verb == TELNET_EV_DO || verb == TELNET_EV_DONT;
  bool& state = local ? us_[opt] : him_[opt];
  const bool allowed = local ? ours(opt) : theirs(opt);
  if (on && allowed && !state) {
    state = true;
    telnet_negotiate(telnet_, local ? TELNET_WILL : TELNET_DO, opt);
  } else if (on && !allowed) {
    telnet_negotiate(telnet_, local ? TELNET_WONT : TELNET_DONT, opt);
  } else if (!on && state) {
    state = false;
    if (!(local && opt == TELOPT_COM_PORT && com_port_ == Option::ASKED))
      telnet_negotiate(telnet_, local ? TELNET_WONT : TELNET_DONT, opt);
  }
  if (local && opt == TELOPT_COM_PORT) {
    com_port_ = on ? Option::ACCEPTED : Option::REFUSED;
    ++answers_seen_;
  }
}

void ComPortLink::on_event(telnet_t*, telnet_event_t* ev, void* self) {
  auto* link = static_cast<ComPortLink*>(self);
  switch (ev->type) {
    case TELNET_EV_DATA:
      append(link->in_, reinterpret_cast<const UCHAR*>(ev->data.buffer), ev->data.size);
      break;
    case TELNET_EV_SEND:
      append(link->out_, reinterpret_cast<const UCHAR*>(ev->data.buffer), ev->data.size);
      break;
    case TELNET_EV_DO:
    case TELNET_EV_DONT:
    case TELNET_EV_WILL:
    case TELNET_EV_WONT:
      link->negotiate(ev->type, ev->neg.telopt);
      break;
    case TELNET_EV_SUBNEGOTIATION:
      if (ev->sub.telopt == TELOPT_COM_PORT)
        link->on_com_port(reinterpret_cast<const UCHAR*>(ev->sub.buffer), ev->sub.size);
      break;
    default:
      break;  // other commands (NOP, GA, AYT) carry nothing for a serial line
  }
}
