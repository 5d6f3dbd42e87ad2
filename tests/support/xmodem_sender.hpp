// A scripted XModem/YModem sender for the fake serial device: it answers what the
// receiver writes, as a sender on the far end of the line would.
#pragma once
#include <string>
#include <vector>

#include "platform/fake/fake_backend.hpp"

// One block on the wire: SOH or STX, number, complement, data (padded with fill
// to 128 or 1024 bytes), and a one-byte sum or a CRC-16, high byte first.
std::string make_block(unsigned number, const std::string& data, bool crc, bool big = false,
                       char fill = 0x1A);

struct SentFile {
  std::string name;  // the header's name (batch)
  std::string data;
  std::string length_text;  // what follows the name's NUL; empty: the data's size
};

class XmodemSender {
 public:
  XmodemSender(FakePort& port, std::vector<SentFile> files, bool batch);

  bool big_blocks = false;          // STX blocks of 1024
  bool streaming = false;           // G: blocks without waiting for ACKs
  bool checksum_only = false;       // answers only NAK, ignores 'C'
  int damaged_sends = 0;            // the first this many data blocks go out with a byte hit
  int give_up_after = 1000000;      // data blocks sent before the sender gives up and falls silent
  unsigned long long delay_ms = 0;  // between the receiver's byte and the answer
  bool resend_eot = true;           // sends its EOT again when it is answered with NAK
  // How a batch ends after the last file's EOT is acknowledged.
  enum class BatchEnd {
    on_start,   // the empty header, once the receiver sends its start character
    eot_again,  // the last EOT once more (its ACK missed), then as on_start
    at_once,    // the empty header at once, without waiting for the start character
    silent,     // nothing more: the empty header is lost
    hang_up,    // the line goes away
  } batch_end = BatchEnd::on_start;

  // What the sender saw from the receiver, in order.
  std::string heard;
  int blocks_sent = 0;

 private:
  void on_bytes(const std::string& bytes);
  void on_byte(char c);
  void send(const std::string& bytes);
  void send_data_block();
  void send_header();
  std::string block_of(std::size_t index) const;

  enum class State { wait_start, header_sent, wait_data_start, data, eot_sent, done };
  bool eot_repeated_ = false;
  FakePort& port_;
  std::vector<SentFile> files_;
  bool batch_;
  std::size_t file_ = 0;
  std::size_t block_ = 0;  // index of the next data block of the file
  bool crc_ = false;
  State state_ = State::wait_start;
};
