// The byte stream of a network serial port, without its socket: telnet with the
// COM-PORT-OPTION (RFC 2217), or raw TCP where bytes pass as they are. The port
// feeds it what the socket delivers and sends what it queues; it keeps no time
// and does no I/O, so it can be driven byte by byte in a test.
//
// The telnet parser is this module's own and small: it acts on the three options
// a serial line needs and nothing else. A subnegotiation reaches a parser only
// for the COM-PORT-OPTION once the server has agreed to it; every other is
// skipped unread. Negotiation follows RFC 1143: a request is answered only when
// it changes an option's state, a refused option is answered once, and an
// option that keeps changing is left as it is after a few changes, so a server
// cannot make Larkpin loop. What a hostile server can make the link hold is
// bounded: a subnegotiation longer than SUBNEGOTIATION_MAX, or more than
// REPLY_BACKLOG_MAX bytes of replies that the server does not take, break the
// link (broken()); the received data it holds is bounded by its reader (see
// net_port.cpp).
//
// Not thread-safe: the owner holds one lock around every call.
#pragma once

#include <array>
#include <cstddef>
#include <span>
#include <string>
#include <vector>

#include "platform/seam/os2_types.hpp"

class ComPortLink {
 public:
  enum class Kind { RAW_TCP, RFC2217 };
  // Where the server stands on COM-PORT-OPTION: asked and not yet answered, agreed
  // (DO), or refused (DONT). Raw TCP reports REFUSED.
  enum class Option { ASKED, ACCEPTED, REFUSED };

  // The longest subnegotiation taken (COM-PORT-OPTION's longest, a signature, is
  // far shorter), and the replies to the server that may wait unsent.
  static constexpr std::size_t SUBNEGOTIATION_MAX = 4096;
  static constexpr std::size_t REPLY_BACKLOG_MAX = 1024;
  // How often one option may change state before its requests are ignored.
  static constexpr unsigned OPTION_CHANGES_MAX = 16;

  explicit ComPortLink(Kind kind);
  ~ComPortLink();
  ComPortLink(const ComPortLink&) = delete;
  ComPortLink& operator=(const ComPortLink&) = delete;

  Kind kind() const { return kind_; }

  // Queues the opening negotiation: WILL and DO BINARY and SUPPRESS-GO-AHEAD, WILL
  // COM-PORT-OPTION. Raw TCP queues nothing.
  void start();

  // Takes bytes as the server sent them. Telnet commands are acted on (answers to
  // negotiation are queued for sending) and may be split over any number of calls;
  // the data bytes, 0xFF undoubled, join the received data. Once the link is
  // broken, takes nothing more.
  void take_in(const UCHAR* bytes, std::size_t n);

  // True once the server has broken the link: a subnegotiation past
  // SUBNEGOTIATION_MAX, or replies past REPLY_BACKLOG_MAX that it does not take.
  // why() says which, in words.
  bool broken() const { return !broken_.empty(); }
  const std::string& why() const { return broken_; }

  // The received data bytes not yet taken, and taking up to n of them into buf
  // (returns the count).
  std::size_t data_waiting() const { return in_.size() - in_head_; }
  std::size_t take_data(UCHAR* buf, std::size_t n);

  // Queues data bytes for the server, each 0xFF doubled on a telnet link.
  void put_data(const UCHAR* bytes, std::size_t n);

  // What is queued for the socket, and dropping the first k bytes once sent.
  std::span<const UCHAR> outgoing() const {
    return {out_.data() + out_head_, out_.size() - out_head_};
  }
  void sent(std::size_t k);

  // Sends a COM-PORT-OPTION command with its value and notes that its answer is
  // awaited. A SET-CONTROL request awaits the answer about the same setting (the
  // DTR requests one about DTR, the flow requests one about flow), so requests
  // about different settings may be outstanding at once.
  void request(UCHAR command, std::span<const UCHAR> value);
  // True once the server has answered the last request of command (and, for
  // SET-CONTROL, about the setting that value names); *answer is its value.
  bool answered(UCHAR command, std::span<const UCHAR> value, std::vector<UCHAR>* answer) const;
  // Counts every answer, so a waiter can tell that one has come.
  unsigned answers_seen() const { return answers_seen_; }

  Option com_port() const { return com_port_; }
  // The last NOTIFY-LINESTATE and NOTIFY-MODEMSTATE values, and whether a modem
  // state has come at all.
  UCHAR line_state() const { return line_state_; }
  UCHAR modem_state() const { return modem_state_; }
  bool modem_known() const { return modem_known_; }
  // True while the server has asked us to stop sending (FLOWCONTROL-SUSPEND).
  bool held() const { return held_; }

 private:
  struct Answer {
    bool awaited = false;
    bool came = false;
    std::vector<UCHAR> value;
  };
  // One side of one option (RFC 1143's states, without its queue: Larkpin asks
  // only at the start and never changes its mind).
  enum class Q : UCHAR { NO, YES, WANT_NO, WANT_YES };
  struct Side {
    Q state = Q::NO;
    bool refused = false;  // a refusal has been sent; none is sent again
    unsigned changes = 0;
  };
  // Where the parser stands in the stream.
  enum class In : UCHAR { DATA, IAC, VERB, SB_OPTION, SB, SB_IAC };

  static constexpr std::size_t SLOTS = 24;
  static std::size_t slot_of(UCHAR command, std::span<const UCHAR> value);

  void take_byte(UCHAR b);
  void command(UCHAR b);
  void end_subnegotiation();
  void negotiate(UCHAR verb, UCHAR opt);
  void reply(UCHAR verb, UCHAR opt);
  void queue_escaped(const UCHAR* bytes, std::size_t n);
  void on_com_port(const UCHAR* bytes, std::size_t n);
  void com_port_changed();
  void fail(const char* why);

  Kind kind_;
  std::vector<UCHAR> in_, out_;
  std::size_t in_head_ = 0, out_head_ = 0;
  std::array<Answer, SLOTS> answers_{};
  unsigned answers_seen_ = 0;
  Option com_port_ = Option::REFUSED;
  UCHAR line_state_ = 0, modem_state_ = 0;
  bool modem_known_ = false, held_ = false;
  std::array<Side, 256> us_{}, him_{};  // our side of each option, and the server's
  In at_ = In::DATA;
  UCHAR verb_ = 0, sb_option_ = 0;
  std::size_t sb_length_ = 0;       // bytes of the subnegotiation so far
  std::vector<UCHAR> sb_;           // its body, kept for the COM-PORT-OPTION only
  std::size_t replies_unsent_ = 0;  // reply bytes queued since the queue was last empty
  std::string broken_;
};
