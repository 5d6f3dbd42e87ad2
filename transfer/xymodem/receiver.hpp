// Receiving a file with XModem (checksum or CRC), XModem-G, YModem batch and
// YModem-G batch.
#pragma once
#include <cstddef>

#include "line/shared_state.hpp"
#include "platform/seam/os2_types.hpp"
#include "platform/seam/port_types.hpp"

inline constexpr Millis HEADER_TIMEOUT{3000};  // before a block
inline constexpr Millis BODY_TIMEOUT{1000};    // ... for the rest of a block
inline constexpr int FALLBACK_ERRORS = 3;      // errors before any data: fall back to the sum
inline constexpr int MAX_ERRORS = 8;           // errors that end the transfer
// A received file's path and a batch's directory may be as long as the system
// takes a path (PATH_MAX).
inline constexpr std::size_t RECEIVE_PATH_SIZE = 4096;
inline constexpr std::size_t BATCH_DIRECTORY_SIZE = 4096;

// CAN CAN CAN BS BS BS, sent in one write to stop the sender.
extern const UCHAR cancel_sequence[6];

// Receives one file from com_handle with protocol_letter: 'X' checksum, 'C' CRC,
// 'F' XModem-G, 'Y' YModem batch, 'G' YModem-G batch (any other: as 'X').
// name_or_path (up to RECEIVE_PATH_SIZE - 1 characters) is the file to write, or for a batch the
// directory that the header's names are taken into; a header name that is
// absolute, climbs out with "..", holds control characters or does not fit is
// refused like a file that cannot be opened. Each file is written under a free
// part name beside its target (NAME.part, NAME.part.1, ...) and put in place when
// whole (transfer/part_file.hpp): a failure leaves an existing NAME as it was.
// Until the first block, "Waiting for the sender ... (Esc stops)" stands on the
// status line or the screen. A header's length is taken up to 2^63 - 1; only
// such a length is checked and cut against, and one larger counts as none. The
// start character follows a header's ACK at once. A first EOT is answered with
// NAK; an EOT sent again, or a line quiet for a second after the NAK, ends the
// file. In a batch an EOT before any header (a sender that missed the ACK of its
// last file's EOT) is answered with ACK and the start character, and ends
// nothing. Takes the port over (8N1, its own time-outs) and gives it back; what the
// port holds is drained first, except with next_of_batch: the call after one
// that returned 2, whose sender may have sent its next header already. In such a
// call a sender that stays silent for two header time-outs, or a port that hangs
// up, before sending anything ends the batch as received, with the line "\r\nNo
// closing header came from the sender: every file it sent arrived whole\r\n".
// Returns 0 when the file or the batch is done, 1 on failure or Esc (a read that
// finds the port's device gone fails at once with "\r\nPort lost: transfer
// stopped\r\n"), 2 when one file of a batch is done and the next is to be
// received by calling again with next_of_batch true. Keyboard thread, port_owner
// held.
USHORT receive_file(const char* name_or_path, UCHAR protocol_letter, bool next_of_batch = false)
    REQUIRES(port_owner);
