// libFuzzer target: any byte stream a server may send, into the telnet layer of a
// network port. The first two bytes choose whether the COM-PORT-OPTION is agreed
// first and where the stream is cut; the rest is fed whole to one link and in
// pieces to another. Both must end the same (data, replies, state), since the
// socket may deliver a stream cut anywhere; and what the link holds stays within
// its bounds whatever arrives.
#include <algorithm>
#include <cstdint>
#include <cstdlib>
#include <string>

#include "ports/com_port_link.hpp"

namespace {

void feed(ComPortLink& link, const uint8_t* data, std::size_t n) {
  link.take_in(data, n);
}

std::string take_out(ComPortLink& link) {
  const auto out = link.outgoing();
  std::string s(reinterpret_cast<const char*>(out.data()), out.size());
  link.sent(out.size());
  return s;
}

std::string take_data(ComPortLink& link) {
  std::string s(link.data_waiting(), '\0');
  link.take_data(reinterpret_cast<UCHAR*>(s.data()), s.size());
  return s;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size < 2) return 0;
  const bool agree = data[0] & 1;
  const std::size_t step = 1 + data[1] % 64;
  data += 2;
  size -= 2;

  ComPortLink whole(ComPortLink::Kind::RFC2217), pieces(ComPortLink::Kind::RFC2217);
  for (ComPortLink* link : {&whole, &pieces}) {
    link->start();
    if (agree) {
      const uint8_t yes[] = {255, 253, 44};
      feed(*link, yes, sizeof yes);
    }
  }
  feed(whole, data, size);
  std::string data_pieces, out_pieces = take_out(pieces);
  for (std::size_t at = 0; at < size; at += step) {
    feed(pieces, data + at, std::min(step, size - at));
    data_pieces += take_data(pieces);
    out_pieces += take_out(pieces);  // the socket takes each reply at once
  }
  const std::string data_whole = take_data(whole);
  const std::string out_whole = take_out(whole);

  // Data bytes never exceed what came in; the replies stay small.
  if (data_whole.size() > size) std::abort();
  if (out_whole.size() > 4096 || out_pieces.size() > 4096) std::abort();
  if (whole.broken() != pieces.broken() || whole.why() != pieces.why()) std::abort();
  if (data_whole != data_pieces || out_whole != out_pieces) std::abort();
  if (whole.com_port() != pieces.com_port() || whole.held() != pieces.held() ||
      whole.modem_known() != pieces.modem_known() || whole.modem_state() != pieces.modem_state() ||
      whole.line_state() != pieces.line_state())
    std::abort();
  return 0;
}
