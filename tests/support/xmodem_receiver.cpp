/*
 * Plays the receiving end of a transfer from within the sender's own writes. The constructor hooks
 * the port's peer callback; each write is sorted by its shape into EOT, cancel, block or other,
 * and a block or EOT is answered at a time on the port's clock. Scripted replies, looked up by
 * position, replace the usual ones. The callback holds this, so the object must outlive the port's
 * writes.
 */
#include "tests/support/xmodem_receiver.hpp"

#include "transfer/xymodem/block_reader.hpp"

namespace {

const std::string CANCEL_SEQUENCE = "\x18\x18\x18\x08\x08\x08";

bool check_matches(const std::string& data, const std::string& check) {
  if (check.size() == 1) {
    unsigned char sum = 0;
    for (char c : data) sum = static_cast<unsigned char>(sum + static_cast<unsigned char>(c));
    return static_cast<unsigned char>(check[0]) == sum;
  }
  // A CRC run on through its own check bytes leaves 0, so data and check are taken together.
  const std::string all = data + check;
  return crc_residue(reinterpret_cast<const UCHAR*>(all.data()), all.size()) == 0;
}

}  // namespace

XmodemReceiver::XmodemReceiver(FakePort& port, char start, bool batch)
    : port_(port), start_(start), batch_(batch), want_header_(batch) {
  port_.peer = [this](std::string_view bytes) { on_write(bytes); };
}

void XmodemReceiver::start_at(unsigned long long at) {
  port_.send_at(at, std::string(1, start_));
}

void XmodemReceiver::send(const std::string& bytes) {
  port_.send_at(port_.backend_now() + reply_delay_ms, bytes);
}

void XmodemReceiver::on_write(std::string_view bytes) {
  const std::string w(bytes);
  if (w == "\x04") return on_eot();
  if (w == CANCEL_SEQUENCE) {
    ++cancels;
    return;
  }
  if (w.size() >= 3 && (w[0] == 0x01 || w[0] == 0x02)) {
    const std::size_t size = w[0] == 0x01 ? 128 : 1024;
    // A block must come in one write: 3 leading bytes, the data, then a sum of 1 byte or a CRC of
    // 2, so 132 or 133 bytes for 128 of data.
    if (w.size() == 3 + size + 1 || w.size() == 3 + size + 2) {
      WireBlock b;
      b.number = static_cast<unsigned char>(w[1]);
      b.number_ok = static_cast<unsigned char>(w[2]) == 0xFF - b.number;
      b.size = size;
      b.check_size = static_cast<int>(w.size() - 3 - size);
      b.data = w.substr(3, size);
      b.check_ok = check_matches(b.data, w.substr(3 + size));
      b.at = port_.backend_now();
      return on_block(b);
    }
  }
  other += w;
}

void XmodemReceiver::on_block(const WireBlock& b) {
  const int index = static_cast<int>(blocks.size());
  blocks.push_back(b);
  // Number 0 alone does not mark a header: a file's 256th block has it too, as the count wraps
  // after 255.
  const bool header = want_header_ && b.number == 0;
  const bool streaming = start_char() == 'G';
  auto scripted = block_replies.find(index);
  Reply r = scripted != block_replies.end() ? scripted->second
            : streaming                     ? Reply::silent
                                            : Reply::ack;
  // A damaged block gets a NAK even while streaming, unless the script names another reply.
  if (!b.check_ok || !b.number_ok) r = scripted != block_replies.end() ? r : Reply::nak;
  // Silence means acceptance only while streaming; otherwise the block is not stored and its
  // number stays expected.
  if (r == Reply::ack || (streaming && r == Reply::silent)) {
    if (header) {
      want_header_ = false;
      if (b.data[0] == '\0') {
        batch_ended = true;
      } else {
        files.push_back({b.data, ""});
        expected_ = 1;
      }
    } else if (b.number == expected_) {
      // Without a header the first block opens the file. A resend of a stored block fails the
      // number test above, so it is answered but not added twice.
      if (files.empty()) files.push_back({"", ""});
      files.back().data += b.data;
      ++expected_;
    }
  }
  answer(r, header && !batch_ended);
}

void XmodemReceiver::answer(Reply r, bool header) {
  switch (r) {
    case Reply::ack:
      send(header ? std::string("\x06") + start_char() : std::string("\x06"));
      return;
    case Reply::nak:
      send("\x15");
      return;
    case Reply::silent:
      if (header) send(std::string(1, start_char()));  // streaming: no ACK, the next start
      return;
    case Reply::cancel:
      send("\x18\x18\x18");
      return;
    case Reply::single_can:
      send("\x18");
      return;
    case Reply::start_again:
      send(std::string(1, start_char()));
      return;
  }
}

void XmodemReceiver::on_eot() {
  const int index = eots++;
  auto scripted = eot_replies.find(index);
  const Reply r = scripted != eot_replies.end() ? scripted->second : Reply::ack;
  // Any other scripted reply leaves the batch state alone, so a repeated EOT can still end the
  // file.
  if (r != Reply::ack) return answer(r, false);
  if (batch_) {
    want_header_ = true;
    send(std::string("\x06") + start_char());
  } else {
    send("\x06");
  }
}
