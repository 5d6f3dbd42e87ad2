// Sending files with XModem (checksum, CRC, 1K blocks), YModem batch and
// YModem-G, the partner of receive_file.
#pragma once
#include "line/shared_state.hpp"
#include "platform/seam/os2_types.hpp"
#include "platform/seam/port_types.hpp"

inline constexpr Millis REPLY_TICK{100};  // one read while the receiver is awaited
inline constexpr int START_TICKS =
    600;  // quiet ticks before a receiver that never starts is given up
inline constexpr int ANSWER_TICKS = 100;  // ... before a block counts as unanswered
// ... before the empty header that ends a batch counts as taken (every file has
// been acknowledged by then)
inline constexpr int END_ANSWER_TICKS = 30;
inline constexpr int MAX_RESENDS = 10;  // resends of one block or EOT before the send is cancelled
inline constexpr Millis SEND_WRITE_TIMEOUT{1000};  // the port's write time-out
inline constexpr int MAX_SEND_FILES = 16;
// The pause between a batch receiver's start and the header that answers it: a
// receiver may empty its input just after it asks (lrzsz's rb does), and a
// header already there then is lost until its ten-second time-out.
inline constexpr Millis HEADER_SETTLE{50};
// A quiet moment after the end that still belongs to the send.
inline constexpr Millis LATE_ANSWER_TICK{200};

// Sends the count files named by paths (1 for the XModem letters X, C and K; 1 to
// MAX_SEND_FILES for the batch letters Y and G) to com_handle.
//
// Every file is looked at first: one that cannot be opened or is not a regular
// file prints "\r\n\nError Opening file: %s\r\n" and a line with the reason, and the
// call returns 1 before the port is touched. Then the port is taken over (8N1 and time-outs of its
// own) and given back as it was at the end, whatever happens.
//
// The receiver's start decides the check: NAK the arithmetic sum, 'C' CRC-16, 'G'
// CRC-16 streaming (no waits for ACKs). K, Y and G send 1K blocks when the check
// is CRC-16; the tail of a file goes in 128-byte blocks, so the fill stays under
// 128 bytes. Y and G send each file after a header block 0 (base name, decimal
// length, octal modification time), each HEADER_SETTLE after the start that asked
// for it, and end the batch with an empty one, whose answer is awaited for
// END_ANSWER_TICKS only: without one the batch still counts as sent. A block or EOT is resent on
// NAK or when no answer comes, up to MAX_RESENDS times; CAN CAN from the receiver ends the send;
// Esc ends it with the cancel sequence. Returns 0 when everything was sent and acknowledged, 1
// otherwise. Keyboard thread, port_owner held.
USHORT send_files(const char* const* paths, int count, UCHAR protocol_letter) REQUIRES(port_owner);

// Why a send ended before its files were all acknowledged.
enum class SendFailure {
  none,
  escape,           // Esc
  cancelled,        // the receiver's CAN
  too_many_errors,  // time-outs or resends past their limit
  no_start,         // the receiver never started
  read_error,       // the file could not be read
  port_lost,        // the device went
  file_changed,     // the file read more or fewer bytes than announced
  bad_position,     // the receiver asked for a place past the file's end (ZModem)
  receiver_error    // the receiver could not write the file (ZModem's ZFERR)
};

// Prints the line of a failure ("\r\nSend aborted. ...", "\r\nReceived CAN ...",
// "\r\nFile read error: path" ...); nothing for SendFailure::none. Whether the
// receiver is then told is the caller's. Keyboard thread.
void print_send_failure(SendFailure f, const char* path);
