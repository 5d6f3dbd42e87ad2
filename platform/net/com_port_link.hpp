// The byte stream of a network serial port, without its socket: telnet with the
// COM-PORT-OPTION (RFC 2217) over libtelnet, or raw TCP where bytes pass as they
// are. The port feeds it what the socket delivers and sends what it queues; it
// keeps no time and does no I/O, so it can be driven byte by byte in a test.
//
// Not thread-safe: the owner holds one lock around every call.
#pragma once

#include <array>
#include <cstddef>
#include <span>
#include <vector>

#include "platform/seam/os2_types.hpp"

struct telnet_t;
union telnet_event_t;

class ComPortLink {
 public:
  enum class Kind { RAW_TCP, RFC2217 };
  // Where the server stands on COM-PORT-OPTION: asked and not yet answered, agreed
  // (DO), or refused (DONT). Raw TCP reports REFUSED.
  enum class Option { ASKED, ACCEPTED, REFUSED };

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
  // the data bytes, 0xFF undoubled, join the received data.
  void take_in(const UCHAR* bytes, std::size_t n);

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
  static constexpr std::size_t SLOTS = 24;
  static std::size_t slot_of(UCHAR command, std::span<const UCHAR> value);

  static void on_event(telnet_t* t, telnet_event_t* ev, void* self);
  void negotiate(int verb, UCHAR opt);
  void on_com_port(const UCHAR* bytes, std::size_t n);

  Kind kind_;
  telnet_t* telnet_ = nullptr;
  std::vector<UCHAR> in_, out_;
  std::size_t in_head_ = 0, out_head_ = 0;
  std::array<Answer, SLOTS> answers_{};
  unsigned answers_seen_ = 0;
  Option com_port_ = Option::REFUSED;
  UCHAR line_state_ = 0, modem_state_ = 0;
  bool modem_known_ = false, held_ = false;
  std::array<bool, 256> us_{}, him_{};  // options enabled (or asked for) on each side
};
