// Kermit's Send-Init exchange: the parameters each side asks for in its S packet
// (or in the data of the ACK that answers it), and what the two agree on.
#pragma once
#include <cstddef>

#include "platform/seam/os2_types.hpp"
#include "transfer/kermit/kermit_packet.hpp"

// CAPAS bits.
inline constexpr int KCAP_LONG = 2, KCAP_WINDOWS = 4, KCAP_ATTRIBUTES = 8, KCAP_RESEND = 16;
// WHATAMI bits: the field is valid, the sender is in binary mode, streaming can be used.
inline constexpr int KWMI_VALID = 32, KWMI_STREAM = 8, KWMI_BINARY = 2;
inline constexpr int KERMIT_MAX_WINDOW = 31;

// What one side asks for.
struct KInit {
  int maxl = 80;  // longest short packet (LEN) it takes
  int time = 5;   // seconds the other side waits before it times out
  int npad = 0;   // padding before each packet
  UCHAR padc = 0;
  UCHAR eol = 13;    // what ends each packet it is sent
  UCHAR qctl = '#';  // the control prefix it sends with
  UCHAR qbin = ' ';  // 'Y' (will if asked), 'N', a prefix it asks for, or ' ' (not said)
  int chkt = 1;      // block check type
  UCHAR rept = ' ';  // repeat prefix, ' ' for none
  int capas = 0;
  int window = 1;
  int maxlx = 500;  // longest long packet it takes, with long packets in CAPAS
  int whatami = 0;
};

// Writes the init data (the S packet's or its ACK's, not prefix-encoded) into out
// (at least 32 bytes). Returns its length.
std::size_t kermit_put_init(const KInit& init, UCHAR* out);

// Reads an init data field; what it leaves out takes the protocol's defaults
// (maxl 80, time 5, eol CR, qctl '#', no 8th-bit prefix, check 1, no repeats).
KInit kermit_parse_init(const UCHAR* data, std::size_t n);

// What both sides use from the exchange on. Prefixes are for what this side sends
// (out) and what it is sent (in).
struct KSession {
  KPrefixes out, in;
  int check_type = 1;
  std::size_t send_max = 80;  // longest LEN (or data and check of a long packet) to send
  int window = 1;
  bool attributes = false;
  bool resend = false;
  bool streaming = false;
  UCHAR eol = 13;  // what ends the packets sent
  int npad = 0;
  UCHAR padc = 0;
  int timeout_s = 5;  // how long to wait for the other side
};

// Says what was agreed on one line: "\rKermit: packets of N, window W, check C\r\n",
// with ", streaming" and ", 8th bit prefixed" when they apply. Keyboard thread.
void kermit_show_session(const KSession& s);

// Agrees: mine is what this side asked, theirs what the other side asked;
// seven_bit says the line cannot pass the 8th bit (8th-bit prefixing is then
// asked for). reliable: streaming may be used if the other side can.
KSession kermit_agree(const KInit& mine, const KInit& theirs, bool reliable);
