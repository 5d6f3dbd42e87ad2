/*
 * Plays the sending end of a transfer against a FakePort: bytes the receiver writes arrive through
 * the port's peer callback, and on_byte steps a state machine whose answers go back after
 * delay_ms. In a batch, a file passes through header, data and EOT before file_ moves on;
 * otherwise one file's data goes straight out. The public settings are read as each step runs, so
 * they can be set after construction.
 */
#include "tests/support/xmodem_sender.hpp"

#include "transfer/xymodem/block_reader.hpp"

std::string make_block(unsigned number, const std::string& data, bool crc, bool big, char fill) {
  const std::size_t size = big ? 1024 : 128;
  std::string body = data.substr(0, size);
  body.resize(size, fill);
  std::string b;
  b += static_cast<char>(big ? 0x02 : 0x01);
  b += static_cast<char>(number & 0xFF);
  b += static_cast<char>(0xFF - (number & 0xFF));
  b += body;
  if (crc) {
    // Two zero bytes hold the CRC's place while it is computed; the real ones are appended below.
    std::string z = body + std::string(2, '\0');
    const USHORT c = crc_residue(reinterpret_cast<const UCHAR*>(z.data()), z.size());
    b += static_cast<char>(c >> 8);
    b += static_cast<char>(c & 0xFF);
  } else {
    unsigned char sum = 0;
    for (char ch : body) sum = static_cast<unsigned char>(sum + static_cast<unsigned char>(ch));
    b += static_cast<char>(sum);
  }
  return b;
}

XmodemSender::XmodemSender(FakePort& port, std::vector<SentFile> files, bool batch)
    : port_(port), files_(std::move(files)), batch_(batch) {
  // The callback captures this, so the sender must stay at its address while the port can call it.
  port_.peer = [this](std::string_view bytes) { on_bytes(std::string(bytes)); };
}

void XmodemSender::on_bytes(const std::string& bytes) {
  heard += bytes;
  for (char c : bytes) on_byte(c);
}

void XmodemSender::send(const std::string& bytes) {
  port_.send_at(port_.backend_now() + delay_ms, bytes);
}

std::string XmodemSender::block_of(std::size_t index) const {
  const std::size_t size = big_blocks ? 1024 : 128;
  // Numbers start at 1, as the header takes 0; index 255 goes out as number 0.
  return make_block(static_cast<unsigned>(index + 1), files_[file_].data.substr(index * size, size),
                    crc_, big_blocks);
}

void XmodemSender::send_header() {
  std::string h;
  if (file_ < files_.size()) {
    const SentFile& f = files_[file_];
    h = f.name + '\0' + (f.length_text.empty() ? std::to_string(f.data.size()) : f.length_text);
  }
  // Past the last file h is empty, giving the all-NUL block that ends a batch.
  send(make_block(0, h, true, false, '\0'));
  state_ = State::header_sent;
}

void XmodemSender::send_data_block() {
  const std::size_t size = big_blocks ? 1024 : 128;
  // Rounded up: 129 bytes make two 128-byte blocks, and an empty file makes none, so EOT follows
  // at once.
  const std::size_t blocks = (files_[file_].data.size() + size - 1) / size;
  if (block_ >= blocks) {
    send("\x04");
    state_ = State::eot_sent;
    return;
  }
  if (blocks_sent >= give_up_after) return;
  std::string block = block_of(block_);
  if (damaged_sends > 0) {
    --damaged_sends;
    // Hit after the check value was computed, so the two disagree; a resend is built afresh.
    block[10] = static_cast<char>(block[10] ^ 0x40);  // line noise in the data
  }
  send(block);
  ++blocks_sent;
  if (streaming) {
    ++block_;
    send_data_block();
  }
}

void XmodemSender::on_byte(char c) {
  const bool start = c == 'C' || c == 'G' || c == 0x15;
  switch (state_) {
    case State::wait_start:
      if (!start || (checksum_only && c != 0x15)) return;
      crc_ = c != 0x15;
      if (batch_) {
        send_header();
        // Overrides header_sent: the closing header's ACK isn't awaited.
        if (file_ >= files_.size()) state_ = State::done;
      } else {
        state_ = State::data;
        send_data_block();
      }
      return;
    case State::header_sent:
      if (c == 0x06) {
        state_ = State::wait_data_start;
      } else if (c == 'C' || c == 'G') {  // streaming: no ACK for the header
        crc_ = true;
        state_ = State::data;
        send_data_block();
      }
      return;
    case State::wait_data_start:
      if (c == 'C' || c == 'G') {
        crc_ = true;
        state_ = State::data;
        send_data_block();
      }
      return;
    case State::data:
      if (streaming) return;
      if (c == 0x06) {
        // Only an ACK advances, so a NAK repeats the same block.
        ++block_;
        send_data_block();
      } else if (c == 0x15) {
        send_data_block();  // again
      }
      return;
    case State::eot_sent:
      if (c == 0x15 && resend_eot) send("\x04");  // the receiver wants the EOT again
      // Returns before file_ moves, so the second EOT's ACK finishes the file.
      if (c == 0x06 && batch_ && batch_end == BatchEnd::eot_again && !eot_repeated_ &&
          file_ + 1 == files_.size()) {
        eot_repeated_ = true;
        send("\x04");
        return;
      }
      if (c == 0x06) {
        ++file_;
        block_ = 0;
        state_ = batch_ ? State::wait_start : State::done;
        if (!batch_ || file_ < files_.size()) return;
        if (batch_end == BatchEnd::at_once) send_header();
        if (batch_end == BatchEnd::hang_up) port_.gone = true;
        // The two excluded endings stay in wait_start, where the next start character draws the
        // empty header.
        if (batch_end != BatchEnd::on_start && batch_end != BatchEnd::eot_again)
          state_ = State::done;
      }
      return;
    case State::done:
      return;
  }
}
