// A scripted XModem/YModem receiver for the fake serial device: it takes the
// sender's writes (one block, EOT or cancel sequence each) and answers as a
// receiver on the far end of the line would, or as its script says.
#pragma once
#include <map>
#include <string>
#include <vector>

#include "platform/fake/fake_backend.hpp"

struct WireBlock {
  unsigned number;
  std::size_t size;  // 128 or 1024
  int check_size;    // 1 or 2
  bool check_ok;     // the sum or CRC matches the data
  bool number_ok;    // the complement matches
  std::string data;
  unsigned long long at;
};

struct ReceivedFile {
  std::string header;  // the header's data field (batch), empty for XModem
  std::string data;    // the new blocks' data in order, with the fill
};

enum class Reply { ack, nak, silent, cancel, single_can, start_again };

class XmodemReceiver {
 public:
  // start: NAK, 'C' or 'G'; batch: headers are expected (a block 0 first).
  XmodemReceiver(FakePort& port, char start, bool batch);

  // Sends the start character at virtual time at (the sender's first wait).
  void start_at(unsigned long long at);

  // Answers to the n-th block written (from 0, headers and resends counted);
  // blocks not named get an ACK, or nothing while streaming.
  std::map<int, Reply> block_replies;
  // Answers to the n-th EOT; others get an ACK.
  std::map<int, Reply> eot_replies;
  // The start character after a header and after each file, when not start.
  char next_start = 0;
  unsigned long long reply_delay_ms = 0;

  std::vector<WireBlock> blocks;  // every block written, in order
  std::vector<ReceivedFile> files;
  int eots = 0;
  int cancels = 0;           // cancel sequences (CAN CAN CAN BS BS BS) written
  bool batch_ended = false;  // the empty header was taken
  std::string other;         // writes that were none of these

 private:
  void on_write(std::string_view bytes);
  void on_block(const WireBlock& b);
  void on_eot();
  void answer(Reply r, bool header);
  void send(const std::string& bytes);
  char start_char() const { return next_start ? next_start : start_; }

  FakePort& port_;
  char start_;
  bool batch_;
  bool want_header_;
  unsigned char expected_ = 1;
};
